#!/usr/bin/env bash
# The Windows half of tools/setup.sh (run it as `bash tools/setup.sh windows`, which installs what
# this needs): the cross toolchain (built once, then cached), the cross build of the program and of
# every test, the zip, and every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=${QUILLANE_JOBS:-$(nproc 2>/dev/null || echo 4)}
build=$root/build-windows
started=$(date +%s)

prefix=$(bash "$root/tools/windows/toolchain.sh" | tail -n 1)
echo "Windows toolchain ready after $(( $(date +%s) - started )) s: $prefix"

# A build folder made with another toolchain folder (older versions) starts again.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "QUILLANE_WINDOWS_PREFIX:[A-Z]*=$prefix" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/tools/windows/mingw.cmake" -DQUILLANE_WINDOWS_PREFIX="$prefix" \
  -DQUILLANE_WINDOWS_ZIP="$root/dist/quillane-windows-x64.zip" >/dev/null
cmake --build "$build" -j"$jobs"
bash "$root/tools/windows/package.sh" "$build" "$root/dist/quillane-windows-x64.zip"
# Each test is one Wine process; a few at a time is what Wine's server keeps up with.
(cd "$build" && ctest --output-on-failure -j"$(( jobs < 6 ? jobs : 6 ))")
echo "Windows build and tests done after $(( $(date +%s) - started )) s"
