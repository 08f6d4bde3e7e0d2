#!/usr/bin/env bash
# Makes the Wine prefix PREFIX once (wineboot, then wineserver -w so that the first window does
# not hang); safe when several runs start at once, and a half-made prefix is made anew.
#   wine_prefix.sh PREFIX
set -eu
export WINEPREFIX=$1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.ready" ]; then
  rm -rf "$WINEPREFIX"
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
  timeout -k 10 300 "$wine" wineboot -i >/dev/null 2>&1
  timeout -k 10 120 wineserver -w
  touch "$WINEPREFIX/.ready"
fi
