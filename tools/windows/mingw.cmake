# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model, so that
# std::thread and std::mutex are there). Used for the Qt toolchain and for Quillane itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILLANE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUILLANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLANE_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and the toolchain folder that
# tools/windows/toolchain.sh builds (QUILLANE_WINDOWS_PREFIX); programs (moc, rcc) from the host's
# Qt of the same version (QT_HOST_PATH).
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLANE_MINGW_TRIPLE})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLANE_WINDOWS_PREFIX QT_HOST_PATH)
if(QUILLANE_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUILLANE_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${QUILLANE_WINDOWS_PREFIX})
  if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, for its build tools")
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
