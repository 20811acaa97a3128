#!/usr/bin/env bash
# Checks the dynamic symbol table of libnolmstd.so: every defined symbol is
# either a fixed entry point of generated code (a C name starting with
# __nolm_, __rdl_ or nolm_) or a C++ name in the nolm:: namespace. Anything
# else (a C++ runtime or helper symbol, an unmarked internal function that
# escaped the hidden default) is listed and fails the check.
#
# Usage: check_exports.sh LIBRARY
set -euo pipefail

lib=$1
[ -f "$lib" ] || { echo "check_exports: no such file $lib" >&2; exit 1; }

mangled=$(nm -D --defined-only --format=posix "$lib" | awk '{ print $1 }' | sed 's/@.*//')
[ -n "$mangled" ] || { echo "check_exports: $lib exports nothing" >&2; exit 1; }

# One c++filt for the whole table; its output lines up with its input.
demangled=$(c++filt <<<"$mangled")
bad=()
fixed=0 namespaced=0
while IFS=$'\t' read -r sym name; do
  case "$sym" in
    __nolm_* | __rdl_* | nolm_*) fixed=$((fixed + 1)); continue ;;
  esac
  case "$name" in
    nolm::*) namespaced=$((namespaced + 1)) ;;
    *) bad+=("$sym  ($name)") ;;
  esac
done < <(paste <(printf '%s\n' "$mangled") <(printf '%s\n' "$demangled"))

if [ ${#bad[@]} -gt 0 ]; then
  echo "check_exports: symbols outside nolm:: and the fixed entry points:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
# An empty or one-sided table means the export list itself is broken.
[ "$fixed" -gt 0 ] || { echo "check_exports: no fixed entry point exported" >&2; exit 1; }
[ "$namespaced" -gt 0 ] || { echo "check_exports: no nolm:: name exported" >&2; exit 1; }
grep -qx '__nolm_alloc' <<<"$mangled" || { echo "check_exports: __nolm_alloc missing" >&2; exit 1; }
echo "ok: $fixed fixed entry points and $namespaced nolm:: names, nothing else"
