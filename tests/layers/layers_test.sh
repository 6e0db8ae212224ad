#!/usr/bin/env bash
# The source folders are floors and every #include points down or sideways,
# never up (README.md, "Source layout"). Reads the #include lines of the
# sources and fails, naming each line, where one reaches a folder its floor
# may not use, where core/ or text/ include anything but themselves and the
# standard library, where a file whose name does not end in _qt includes Qt,
# or where a file of ui/ other than the main window's own includes the main
# window.
# Usage: layers_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: layers_test.sh SOURCE_DIR}
cd "$src" || exit 1

declare -A allowed=(
  [core]="core"
  [text]="text"
  [output]="output text"
  [platform]="platform"
  [terminal]="terminal output platform text"
  [listing]="listing terminal output platform text"
  [host]="host core listing output platform terminal text"
  [disc]="disc host core listing output platform terminal text"
  # UCSD Pascal from the host: the compiler driven on a work volume.
  [pascal]="pascal disc host core listing output platform terminal text"
  # The debugger's floor: the debugger over the machine first, the rooms
  # that read a program's own debug information and the profiler on it,
  # then a debugging session put together from them, and the protocol on top.
  [debug]="debug core host listing output platform terminal text"
  [cdebug]="cdebug debug core host listing output platform terminal text"
  [profile]="profile debug core host listing output platform terminal text"
  # The p-machine's room reads the compiler's listings (pascal/).
  [pdebug]="pdebug pascal debug core host listing output platform terminal text"
  [session]="session pdebug cdebug profile debug core host listing output platform terminal text"
  [dap]="dap session pdebug cdebug profile debug core host listing output platform terminal text"
  [widgets]="widgets"
  [ui]="ui widgets session pdebug cdebug profile debug core host listing output platform terminal text"
)

# Folders that are not floors: the executables on top, and what only builds
# or checks them.
not_floors=" apps tests bench fuzz examples cmake data docs editors scripts build "

faults=0
checked=0
# A folder of sources that is on no floor is a room the test does not know:
# its includes would go unchecked.
for dir in */; do
  dir=${dir%/}
  [[ -n ${allowed[$dir]+x} || $not_floors == *" $dir "* || $dir == build* ]] && continue
  if [[ -n $(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print -quit) ]]; then
    echo "FAIL: folder $dir/ holds sources but is on no floor of this test"
    faults=$((faults + 1))
  fi
done
for folder in "${!allowed[@]}"; do
  [[ -d $folder ]] || { echo "FAIL: folder $folder/ is missing"; faults=$((faults + 1)); continue; }
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    while IFS= read -r line; do
      included=${line#*#include }
      case $included in
        \"*/*\")
          target=${included#\"}
          target=${target%%/*}
          if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
            echo "FAIL: $file includes $included ($folder/ may use only: ${allowed[$folder]})"
            faults=$((faults + 1))
          fi
          ;;
        \"*)
          echo "FAIL: $file includes $included without its folder"
          faults=$((faults + 1))
          ;;
        \<*)
          if [[ $folder == core || $folder == text ]] && ! [[ $included =~ ^\<[a-z_0-9]+\>$ ]]; then
            echo "FAIL: $file includes $included (the standard library only)"
            faults=$((faults + 1))
          fi
          if [[ $file != *_qt.* && $included == \<Q* ]]; then
            echo "FAIL: $file includes the Qt header $included outside a _qt file"
            faults=$((faults + 1))
          fi
          ;;
      esac
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*/#include /; s/[[:space:]]*(\/\/.*)?$//')
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done

# The main window sits on top of its own floor: the window's start-up, its
# settings and its pages take what they need from it through narrow
# interfaces (ui/window_parts_qt.h), never by including it, so that no
# circle of calls runs through it. Only its own files include it.
while IFS= read -r hit; do
  file=${hit%%:*}
  [[ $(basename "$file") == main_window* ]] && continue
  echo "FAIL: $file includes the main window (${hit#*:}): take it through an interface it is handed"
  faults=$((faults + 1))
done < <(grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"ui/main_window(_form)?_qt\.h"' ui/*.cpp ui/*.h 2>/dev/null)

if (( checked == 0 )); then
  echo "FAIL: no source file found under $src"
  exit 1
fi
if (( faults > 0 )); then
  echo "$faults include(s) against the floors"
  exit 1
fi
echo "$checked files: every include points down or sideways"
