#!/usr/bin/env bash
# Writes the Windows zip: one folder quillane/ with quillane.exe, the Qt and MinGW run-time DLLs it
# loads (followed through every DLL's imports) and the plugins it needs, laid out so that Qt finds
# them beside the program. Nothing else needs to be installed on Windows 10 or 11.
#   package.sh BUILD_DIR ZIP_FILE
set -euo pipefail
build=$(cd "$1" && pwd)
zip=$(realpath -m "$2")
triple=x86_64-w64-mingw32
prefix=$(sed -n 's/^QUILLANE_WINDOWS_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -d "$prefix/bin" ] || { echo "package: no toolchain folder recorded in $build" >&2; exit 1; }

stage=$build/package
dest=$stage/quillane
rm -rf "$stage"
mkdir -p "$dest"
"$triple-strip" --strip-debug -o "$dest/quillane.exe" "$build/quillane.exe"
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll multimedia/windowsmediaplugin.dll; do
  mkdir -p "$dest/$(dirname "$plugin")"
  cp "$prefix/plugins/$plugin" "$dest/$plugin"
done

# Where the DLLs come from: Qt's, then the compiler's own run time.
search=("$prefix/bin"
        "$(dirname "$("$triple-g++-posix" -print-file-name=libstdc++-6.dll)")"
        "$(dirname "$("$triple-g++-posix" -print-file-name=libwinpthread-1.dll)")")
queue=("$dest/quillane.exe" "$dest"/*/*.dll)
declare -A seen=()
while ((${#queue[@]})); do
  file=${queue[0]}; queue=("${queue[@]:1}")
  while read -r name; do
    key=${name,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    for dir in "${search[@]}"; do
      found=$(find "$dir" -maxdepth 1 -iname "$name" -print -quit)
      if [ -n "$found" ]; then
        cp "$found" "$dest/"
        queue+=("$dest/$(basename "$found")")
        break
      fi
    done # not found: a DLL of Windows itself
  done < <("$triple-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

mkdir -p "$(dirname "$zip")"
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip quillane)
echo "package: $zip ($(du -k "$zip" | cut -f1) KiB, $(find "$dest" -type f | wc -l) files)"
