#!/usr/bin/env bash
# Builds the Windows cross toolchain once: Qt (qtbase, qtshadertools, qtmultimedia) as shared
# libraries, SQLiteCpp with its bundled SQLite and simdjson as static libraries, all cross-compiled with
# MinGW-w64 from Debian's source packages, the host tools (moc, rcc, qsb) taken from Debian's Qt.
# The result goes into a cache folder keyed by the versions; a finished one is reused, a half-built
# one is completed (its build trees are kept until the end, its install folder is laid anew).
# Prints the toolchain folder as its last line.
#   bash tools/windows/toolchain.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qt_version=6.4.2
sqlitecpp_version=3.2.1
simdjson_version=3.0.1
cache=${QUILLANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillane}
prefix=$cache/mingw-qt-$qt_version-sqlitecpp-$sqlitecpp_version-simdjson-$simdjson_version
work=$prefix.work
jobs=${QUILLANE_JOBS:-$(nproc 2>/dev/null || echo 4)}

if [ -f "$prefix/.complete" ]; then
  echo "Windows toolchain: reusing $prefix" >&2
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
echo "Windows toolchain: building into $prefix (work folder $work)" >&2
rm -rf "$prefix"
mkdir -p "$prefix" "$work/src"
# The install keeps its own copy of the toolchain file: Qt's generated toolchain file refers to it,
# and the checkout it came from may move.
cp "$here/mingw.cmake" "$prefix/mingw.cmake"

step() { echo "Windows toolchain: $* ($(( $(date +%s) - started )) s)" >&2; }

source_tree() { # source_tree PACKAGE UPSTREAM_VERSION: prints the unpacked, patched source folder
  local package=$1 version=$2 dir=$work/src/$1
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"; mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq "$package" >&2)
    local tree
    tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    case $(basename "$tree") in
      *-"$version" | *-"$version"+*) ;;
      *) echo "Windows toolchain: $package has $(basename "$tree"), expected version $version" >&2; exit 1 ;;
    esac
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

build_install() { # build_install NAME SOURCE_DIR [cmake options...]
  local name=$1 source=$2 dir=$work/build-$1; shift 2
  step "configuring $name"
  if [ ! -f "$dir/.configured" ]; then
    rm -rf "$dir"
    cmake -G Ninja -S "$source" -B "$dir" -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_BUILD_TYPE=Release "$@" >"$work/$name.configure.log" 2>&1 \
      || { tail -n 60 "$work/$name.configure.log" >&2; exit 1; }
    touch "$dir/.configured"
  fi
  step "building $name"
  cmake --build "$dir" -j"$jobs" >"$work/$name.build.log" 2>&1 \
    || { grep -m 20 -B 5 -A 20 -E 'error|FAILED' "$work/$name.build.log" >&2 || tail -n 60 "$work/$name.build.log" >&2; exit 1; }
  cmake --install "$dir" >"$work/$name.install.log" 2>&1 || { tail -n 40 "$work/$name.install.log" >&2; exit 1; }
}

qtbase=$(source_tree qt6-base "$qt_version")
qtshadertools=$(source_tree qt6-shadertools "$qt_version")
qtmultimedia=$(source_tree qt6-multimedia "$qt_version")
sqlitecpp=$(source_tree sqlitecpp "$sqlitecpp_version")
simdjson=$(source_tree simdjson "$simdjson_version")

# Debian's qtbase tarball has no wintab headers, so no tablet events; OpenGL stays at its default
# (the Windows platform plugin needs it). Third-party libraries are Qt's own copies.
build_install qtbase "$qtbase" \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_md4c=OFF

qt_toolchain=(-DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_HOST_PATH=/usr
              -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF)
build_install qtshadertools "$qtshadertools" "${qt_toolchain[@]}"

# MinGW's Media Foundation libraries and headers are lower-case, the Windows SDK's are not: the
# libraries are named explicitly, the headers through a folder of links with the SDK's names (and
# one source asks for Qt's own qurl.h as "QUrl.h").
mingw=/usr/x86_64-w64-mingw32
links=$work/wmf-include
rm -rf "$links"; mkdir -p "$links"
grep -rhoE '#\s*include\s*[<"][A-Za-z0-9_]+\.h[>"]' "$qtmultimedia/src" | sed -E 's/.*[<"]([^>"]+)[>"]/\1/' |
  sort -u | while read -r name; do
    if [ ! -e "$mingw/include/$name" ] && [ -e "$mingw/include/${name,,}" ]; then
      ln -s "$mingw/include/${name,,}" "$links/$name"
    fi
  done
ln -s "$prefix/include/QtCore/qurl.h" "$links/QUrl.h"
build_install qtmultimedia "$qtmultimedia" "${qt_toolchain[@]}" \
  -DCMAKE_CXX_FLAGS="-isystem $links" \
  -DWMF_STRMIIDS_LIBRARY="$mingw/lib/libstrmiids.a" -DWMF_AMSTRMID_LIBRARY="$mingw/lib/libamstrmid.a" \
  -DWMF_DMOGUIDS_LIBRARY="$mingw/lib/libdmoguids.a" \
  -DWMF_UUID_LIBRARY="$mingw/lib/libuuid.a" -DWMF_MSDMO_LIBRARY="$mingw/lib/libmsdmo.a" \
  -DWMF_OLE32_LIBRARY="$mingw/lib/libole32.a" -DWMF_OLEAUT32_LIBRARY="$mingw/lib/liboleaut32.a" \
  -DWMF_MF_LIBRARY="$mingw/lib/libmf.a" -DWMF_MFUUID_LIBRARY="$mingw/lib/libmfuuid.a" \
  -DWMF_MFPLAT_LIBRARY="$mingw/lib/libmfplat.a" -DWMF_MFCORE_LIBRARY="$mingw/lib/libmfcore.a" \
  -DWMF_PROPSYS_LIBRARY="$mingw/lib/libpropsys.a" -DWMF_WMCODECDSPUUID_LIBRARY="$mingw/lib/libwmcodecdspuuid.a" \
  -DWMF_MFREADWRITE_LIBRARY="$mingw/lib/libmfreadwrite.a" \
  -DFEATURE_spatialaudio=OFF -DFEATURE_ffmpeg=OFF

build_install sqlitecpp "$sqlitecpp" -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw.cmake" \
  -DBUILD_SHARED_LIBS=OFF -DSQLITECPP_INTERNAL_SQLITE=ON -DSQLITECPP_BUILD_TESTS=OFF \
  -DSQLITECPP_BUILD_EXAMPLES=OFF -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF \
  -DSQLITECPP_USE_STACK_PROTECTION=OFF

build_install simdjson "$simdjson" -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw.cmake" \
  -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF

echo "qt $qt_version, sqlitecpp $sqlitecpp_version, simdjson $simdjson_version, built in $(( $(date +%s) - started )) s" > "$prefix/.complete"
rm -rf "$work"
step "done: $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
