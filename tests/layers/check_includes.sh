#!/usr/bin/env bash
# Fails when a file under library/ includes across the layers against their
# direction:
#
#   core          <- alloc <- std        (an arrow points at what may be included)
#   panic_unwind  beside std's runtime: core, alloc and itself
#   backtrace     the backtrace engine: core, alloc, std and itself
#   std_detect    beside core: core and itself
#   lang front end (format_args.h, format_string.h, try.h): core, itself
#   lang program side (prelude.h, main.h, print.h, the interop headers),
#   the module headers (std/io.h, std/os/fd.h, ..., outside any src/) and
#   nolm.h: anything, and no file of the layers includes them
#
# std may include panic_unwind's entry points, the backtrace engine and
# std_detect. Usage: check_includes.sh <library dir>
set -euo pipefail
lib="${1:?usage: check_includes.sh <library dir>}"
cd "$lib"

front_end='lang/(format_args|format_string|try)\.h'

program_side() {  # program_side <path>
  [[ "$1" == nolm.h || ( "$1" == lang/* && ! "$1" =~ ^$front_end$ && "$1" != lang/try.S ) ]] ||
    [[ "$1" =~ ^(core|alloc|std)/ && ! "$1" =~ ^[a-z_]+/src/ ]]
}

allowed() {  # allowed <from file> <included path>
  local from="$1" inc="$2"
  program_side "$from" && return 0
  program_side "$inc" && return 1
  case "$inc" in
    lang/*) [[ "$inc" =~ ^$front_end$ ]] && return 0
            [[ "$from" == lang/* ]] && return 0
            return 1 ;;
  esac
  case "$from" in
    core/*)         [[ "$inc" == core/* ]] ;;
    alloc/*)        [[ "$inc" == core/* || "$inc" == alloc/* ]] ;;
    std/*)          [[ "$inc" =~ ^(core|alloc|std|panic_unwind|backtrace|std_detect)/ ]] ;;
    panic_unwind/*) [[ "$inc" =~ ^(core|alloc|panic_unwind)/ ]] ;;
    backtrace/*)    [[ "$inc" =~ ^(core|alloc|std|backtrace)/ ]] ;;
    std_detect/*)   [[ "$inc" =~ ^(core|std_detect)/ ]] ;;
    lang/*)         [[ "$inc" =~ ^(core|lang)/ ]] ;;  # the front end (the rest is program side)
    *)              return 1 ;;
  esac
}

bad=0
checked=0
while IFS= read -r -d '' f; do
  f="${f#./}"
  while IFS= read -r inc; do
    checked=$((checked + 1))
    if ! allowed "$f" "$inc"; then
      echo "layer violation: $f includes \"$inc\""
      bad=1
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$f")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.S' \) -print0 | sort -z)

if [[ $checked -eq 0 ]]; then
  echo "no includes found under $lib: wrong directory?"
  exit 1
fi
exit $bad
