#!/usr/bin/env bash
# Maps two more drives in a Wine prefix for the mover's tests, each to a tmpfs of its own, so that
# a move from the prefix's C: to them crosses volumes: Y: of 8 MiB, X: of 256 KiB (a full target).
#   wine_volumes.sh up PREFIX FOLDER     (as root; without root nothing is mapped, those rows skip)
#   wine_volumes.sh down PREFIX FOLDER   (unmaps and unmounts again)
# FOLDER holds the mount points. CTest runs both around the tests as a fixture.
set -u
action=$1 prefix=$2 folder=$3
drives="y:8m x:256k"

unmap() {
  for d in $drives; do
    letter=${d%%:*}
    link="$prefix/dosdevices/$letter:"
    [ "$(readlink "$link" 2>/dev/null)" = "$folder/$letter" ] && rm -f "$link"
    if mountpoint -q "$folder/$letter" 2>/dev/null; then
      umount "$folder/$letter" || umount -l "$folder/$letter"
    fi
    [ -d "$folder/$letter" ] && rmdir "$folder/$letter"
  done
  [ -d "$folder" ] && rmdir "$folder" 2>/dev/null
  return 0
}

case $action in
up)
  "$(dirname "$0")/wine_prefix.sh" "$prefix" || exit 1
  unmap # what a stopped run left behind
  if [ "$(id -u)" != 0 ]; then
    echo "wine_volumes: not root, so no drives X: and Y: (the mover's rows across volumes skip)"
    exit 0
  fi
  for d in $drives; do
    letter=${d%%:*} size=${d#*:}
    mkdir -p "$folder/$letter"
    if mount -t tmpfs -o "size=$size" "quillane-$letter" "$folder/$letter"; then
      ln -sfn "$folder/$letter" "$prefix/dosdevices/$letter:"
    else
      echo "wine_volumes: cannot mount a tmpfs for $letter: (the rows that need it skip)"
      rmdir "$folder/$letter"
    fi
  done
  ;;
down) unmap ;;
*) echo "usage: wine_volumes.sh up|down PREFIX FOLDER" >&2; exit 2 ;;
esac
