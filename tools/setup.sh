#!/usr/bin/env bash
# Installs what Quillane needs on Debian 12, builds it, and then either starts the program or
# runs every test. Safe to run again: it installs only what is missing and rebuilds only what
# changed.
#   bash tools/setup.sh run    install, build, start the program
#   bash tools/setup.sh test   install, build, run every test (also under the sanitizers)
#   bash tools/setup.sh bench  install, build, run the benchmarks and print their table
#   bash tools/setup.sh windows  install, build the Windows cross toolchain once (cached), cross-build,
#                              run every test under Wine, write dist/quillane-windows-x64.zip
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)

packages=(build-essential cmake pkg-config libgl-dev
          qt6-base-dev qt6-multimedia-dev libsqlitecpp-dev libsqlite3-dev libsimdjson-dev
          gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-noto-cjk)
case $mode in
  test) packages+=(xvfb xdotool sqlite3 e2fsprogs libbenchmark-dev) ;;
  bench) packages+=(libbenchmark-dev) ;;
  run) ;;
  windows) packages=(build-essential cmake ninja-build dpkg-dev xz-utils g++-mingw-w64-x86-64-posix
                     wine wine64 xvfb xdotool qt6-base-dev qt6-base-dev-tools qt6-shadertools-dev
                     qt6-shader-baker qt6-multimedia-dev) ;;
  *) echo "usage: $0 run|test|bench|windows" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "$mode" = windows ]; then
  # The toolchain is built from Debian's source packages: make sure apt knows a source line for
  # Debian's own archive, made from the binary lines already there.
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  if ! grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $sudo tee /etc/apt/sources.list.d/quillane-debian-src.sources >/dev/null
    else
      sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list |
        $sudo tee /etc/apt/sources.list.d/quillane-debian-src.list >/dev/null
    fi
    $sudo apt-get update
  fi
  exec bash "$root/tools/windows/build.sh"
fi

build() { # build DIR TARGET [cmake options...]
  local dir=$1 target=$2; shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" --target "$target" -j"$jobs"
}

case $mode in
  run)
    build "$root/build" quillane
    exec "$root/build/quillane" "${@:2}"
    ;;
  test)
    build "$root/build" all
    (cd "$root/build" && ctest --output-on-failure -j"$jobs")
    # The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer; any report fails.
    build "$root/build-asan" all -DQUILLANE_SANITIZE=ON -DQUILLANE_BENCH=OFF
    (cd "$root/build-asan" &&
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0" \
      LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      ctest --output-on-failure -j"$jobs")
    ;;
  bench)
    build "$root/build" all
    "$root/build/bench/quillane_bench"
    ;;
esac
