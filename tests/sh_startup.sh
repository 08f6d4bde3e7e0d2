#!/usr/bin/env bash
# The real executable's ends. Start-up failures: each writes a report to standard error, exits
# with status 1 before any main window is shown, and leaves the file it could not use as it was.
# A normal run ends with status 0 once its window is closed.
set -u
exe=$1
fail=0
work=$(mktemp -d)
xpid=""
trap '[ -n "$xpid" ] && kill $xpid 2>/dev/null; rm -rf "$work"' EXIT

check() { # name expected_status actual_status stderr_file
  if [ "$3" -ne "$2" ]; then echo "FAIL $1: exit status $3, expected $2"; cat "$4"; fail=1; return; fi
  if [ "$2" -ne 0 ] && [ ! -s "$4" ]; then echo "FAIL $1: no report on standard error"; fail=1; return; fi
  echo "ok $1"
}

window_titled() { # window_titled DISPLAY_NUMBER TITLE: the visible window's id, after up to 10 s
  local id=""
  for _ in $(seq 100); do
    id=$(DISPLAY=:$1 xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1)
    [ -n "$id" ] && break; sleep 0.1
  done
  printf '%s' "$id"
}

# 1. A file stands where the data folder should be: the program stops before the chooser.
home=$work/blocked; mkdir -p "$home"; printf 'not a folder' > "$home/.quillane"
HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=offscreen timeout 30 "$exe" 2>"$work/err1" >/dev/null
check "data folder blocked by a file" 1 $? "$work/err1"
[ "$(cat "$home/.quillane")" = "not a folder" ] || { echo "FAIL: the blocking file changed"; fail=1; }

# 2. The chosen project's database is not a database: the chooser is cancelled (project
# "default") in a real X server, then opening the store fails.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  num=$(( 300 + RANDOM % 300 ))
  Xvfb :$num -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
  sleep 0.8
  home=$work/garbage; mkdir -p "$home/.quillane/projects/default"
  head -c 8192 /dev/urandom > "$home/.quillane/projects/default/quillane.sqlite3"
  cp "$home/.quillane/projects/default/quillane.sqlite3" "$work/garbage.orig"
  DISPLAY=:$num HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb timeout 60 "$exe" 2>"$work/err2" >/dev/null &
  apid=$!
  shown=""
  w=$(window_titled $num 'プロジェクトを選択/作成')
  if [ -z "$w" ]; then echo "FAIL: the project chooser did not appear"; fail=1; kill $apid 2>/dev/null
  else
    DISPLAY=:$num xdotool windowfocus --sync "$w" key Escape 2>/dev/null
    for _ in $(seq 50); do
      kill -0 $apid 2>/dev/null || break
      m=$(DISPLAY=:$num xdotool search --onlyvisible --name '音声ファイル分類補助ツール' 2>/dev/null | head -n 1)
      [ -n "$m" ] && shown=yes
      sleep 0.1
    done
  fi
  wait $apid; status=$?
  check "project database is not a database" 1 $status "$work/err2"
  [ -z "$shown" ] || { echo "FAIL: the main window was shown"; fail=1; }
  cmp -s "$home/.quillane/projects/default/quillane.sqlite3" "$work/garbage.orig" \
    || { echo "FAIL: the damaged database file changed"; fail=1; }

  # 3. A normal run: the chooser is cancelled, the main window opens, and closing it the way a
  # window manager does (WM_DELETE_WINDOW, sent through libX11) ends the program with status 0.
  if command -v python3 >/dev/null; then
    home=$work/normal; mkdir -p "$home"
    DISPLAY=:$num HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=xcb timeout 60 "$exe" 2>"$work/err3" >/dev/null &
    apid=$!
    w=$(window_titled $num 'プロジェクトを選択/作成')
    [ -n "$w" ] && DISPLAY=:$num xdotool windowfocus --sync "$w" key Escape 2>/dev/null
    m=$(window_titled $num '音声ファイル分類補助ツール')
    if [ -z "$m" ]; then echo "FAIL: the main window did not appear"; fail=1; kill $apid 2>/dev/null
    else
      DISPLAY=:$num python3 - "$m" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x11.XOpenDisplay(None)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0  # CurrentTime
x11.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
PY
    fi
    wait $apid; status=$?
    check "window closed after a normal start" 0 $status "$work/err3"
    [ -d "$home/.quillane/projects/default" ] || { echo "FAIL: the project default was not opened"; fail=1; }
  else
    echo "skip: python3 is needed to close the window"
  fi
else
  echo "skip: Xvfb and xdotool are needed for the chooser cases"
fi

exit $fail
