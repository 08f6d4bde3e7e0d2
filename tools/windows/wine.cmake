# Included by the top-level CMakeLists.txt when cross-compiling for Windows: every test executable
# runs under Wine through the wrapper made here (CTest takes it as the cross-compiling emulator).
# The wrapper knows where the Qt and MinGW run-time DLLs are and keeps a Wine prefix of its own
# in the build folder.
get_filename_component(QUILLANE_QT_BIN "${Qt6_DIR}/../../../bin" ABSOLUTE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE QUILLANE_LIBSTDCXX_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE QUILLANE_WINPTHREAD_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(QUILLANE_LIBSTDCXX_DIR "${QUILLANE_LIBSTDCXX_DLL}" DIRECTORY)
get_filename_component(QUILLANE_WINPTHREAD_DIR "${QUILLANE_WINPTHREAD_DLL}" DIRECTORY)
set(QUILLANE_DLL_DIRS "${QUILLANE_QT_BIN}:${QUILLANE_LIBSTDCXX_DIR}:${QUILLANE_WINPTHREAD_DIR}")
set(QUILLANE_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_run.sh.in ${CMAKE_BINARY_DIR}/wine_run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine_run.sh)
