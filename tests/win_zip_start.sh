#!/usr/bin/env bash
# The Windows zip as a user gets it: unpacked into a folder of its own and started under Wine with
# nothing but its own DLLs and plugins (no path to the toolchain), in a real X server with the
# Windows platform plugin. Each start-up failure reports on standard error and exits with status 1
# before any main window is shown, and leaves the file it could not use as it was.
#   win_zip_start.sh ZIP WINE_PREFIX
set -u
zip=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
fail=0
work=$(mktemp -d)
xpid=""
trap '[ -n "$xpid" ] && kill $xpid 2>/dev/null; rm -rf "$work"' EXIT

for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is needed to start the real window"; exit 1; }
done
bash "$here/../tools/windows/wine_prefix.sh" "$WINEPREFIX" || { echo "FAIL: no Wine prefix"; exit 1; }
(cd "$work" && cmake -E tar xf "$zip") || { echo "FAIL: cannot unpack $zip"; exit 1; }
exe=$work/quillane/quillane.exe
[ -f "$exe" ] || { echo "FAIL: the zip holds no quillane/quillane.exe"; exit 1; }

num=$(( 300 + RANDOM % 300 ))
Xvfb :$num -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
sleep 1
export DISPLAY=:$num

# The prefix is this test's own: its profile folder is the user's home on Windows.
profile=$("$wine" cmd /c echo %USERPROFILE% 2>/dev/null | tr -d '\r')
profile=$("$wine" winepath -u "$profile" 2>/dev/null | tr -d '\r')
[ -d "$profile" ] || { echo "FAIL: no profile folder in the Wine prefix ($profile)"; exit 1; }
fresh() { rm -rf "$profile/.quillane"; "$wine" reg delete 'HKCU\Software\Quillane' /f >/dev/null 2>&1; }

check() { # name expected_status actual_status stderr_file
  if [ "$3" -ne "$2" ]; then echo "FAIL $1: exit status $3, expected $2"; cat "$4"; fail=1; return; fi
  if [ "$2" -ne 0 ] && [ ! -s "$4" ]; then echo "FAIL $1: no report on standard error"; fail=1; return; fi
  echo "ok $1"
}

# 1. A file stands where the data folder should be: the program stops before the chooser.
fresh; printf 'not a folder' > "$profile/.quillane"
timeout -k 5 60 "$wine" "$exe" 2>"$work/err1" >/dev/null
check "data folder blocked by a file" 1 $? "$work/err1"
[ "$(cat "$profile/.quillane")" = "not a folder" ] || { echo "FAIL: the blocking file changed"; fail=1; }

# 2. The chooser appears; Escape cancels it (project "default"), whose database is not a
# database: opening the store fails and no main window is shown.
fresh; mkdir -p "$profile/.quillane/projects/default"
head -c 8192 /dev/urandom > "$profile/.quillane/projects/default/quillane.sqlite3"
cp "$profile/.quillane/projects/default/quillane.sqlite3" "$work/garbage.orig"
timeout -k 5 120 "$wine" "$exe" 2>"$work/err2" >/dev/null &
apid=$!
w="" shown=""
for _ in $(seq 300); do
  w=$(xdotool search --onlyvisible --name 'プロジェクトを選択/作成' 2>/dev/null | head -n 1)
  [ -n "$w" ] && break
  kill -0 $apid 2>/dev/null || break
  sleep 0.2
done
if [ -z "$w" ]; then
  echo "FAIL: the project chooser did not appear"; fail=1; kill $apid 2>/dev/null; cat "$work/err2"
else
  echo "ok the project chooser appeared"
  sleep 1
  xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --window "$w" Escape 2>/dev/null; xdotool key Escape 2>/dev/null
  for _ in $(seq 150); do
    kill -0 $apid 2>/dev/null || break
    m=$(xdotool search --onlyvisible --name '音声ファイル分類補助ツール' 2>/dev/null | head -n 1)
    [ -n "$m" ] && shown=yes
    sleep 0.2
  done
fi
wait $apid; status=$?
check "project database is not a database" 1 $status "$work/err2"
[ -z "$shown" ] || { echo "FAIL: the main window was shown"; fail=1; }
cmp -s "$profile/.quillane/projects/default/quillane.sqlite3" "$work/garbage.orig" \
  || { echo "FAIL: the damaged database file changed"; fail=1; }
wineserver -k 2>/dev/null
exit $fail
