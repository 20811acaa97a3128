#!/usr/bin/env bash
# Compiles and runs every C++ block of a Markdown guide and compares what it
# prints with the text block that follows it. A ```cpp block must be followed
# by a ```text block (its standard output, exactly); a block fenced ```c++ is
# a fragment and is not run.
#
# Usage: check_guide.sh <guide.md> <c++ compiler> <include dir> <library file> <scratch dir>
# CXXFLAGS and LDFLAGS, when set, go to every compile (a sanitized library
# needs programs built with the same sanitizer).
set -euo pipefail
guide=$1 cxx=$2 include=$3 library=$4 scratch=$5
rm -rf "$scratch" && mkdir -p "$scratch"
libdir=$(cd "$(dirname "$library")" && pwd)

# Splits the guide into scratch/NN.cpp and scratch/NN.expected.
awk -v out="$scratch" '
  /^```cpp$/  { n++; file = sprintf("%s/%02d.cpp", out, n); inside = 1; printf "" > file; next }
  /^```text$/ { if (n > 0 && !(n in done)) { file = sprintf("%s/%02d.expected", out, n); inside = 1; done[n] = 1; printf "" > file; next } }
  /^```/      { if (inside) { inside = 0; close(file); next } }
  inside      { print >> file }
' "$guide"

count=0
failed=0
for src in "$scratch"/*.cpp; do
  [ -e "$src" ] || break
  count=$((count + 1))
  base=${src%.cpp}
  name=$(basename "$base")
  if [ ! -e "$base.expected" ]; then
    echo "block $name: no text block with its output follows it"
    failed=1
    continue
  fi
  # shellcheck disable=SC2086
  if ! "$cxx" -std=c++20 -Wall -Wextra ${CXXFLAGS:-} -o "$base" "$src" -I"$include" -L"$libdir" \
      -Wl,-rpath,"$libdir" -lnolmstd ${LDFLAGS:-} 2>"$base.compile.log"; then
    echo "block $name does not compile:"
    sed -n 1,30p "$base.compile.log"
    failed=1
    continue
  fi
  if [ -s "$base.compile.log" ]; then
    echo "block $name compiles with warnings:"
    sed -n 1,30p "$base.compile.log"
    failed=1
  fi
  (cd "$scratch" && "$base" >"$base.out" 2>"$base.err") || {
    echo "block $name exited with status $?:"
    cat "$base.err"
    failed=1
    continue
  }
  if ! diff -u "$base.expected" "$base.out"; then
    echo "block $name printed something else than the guide shows"
    failed=1
  fi
done
if [ $count -eq 0 ]; then
  echo "no cpp blocks found in $guide"
  exit 1
fi
echo "$count blocks checked"
exit $failed
