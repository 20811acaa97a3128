#!/usr/bin/env bash
# Installs, with apt-get and only when missing, the Debian packages that one
# step of the Makefile needs. Usage: tools/bootstrap.sh build|test|asan|bench|fuzz|format|clang
set -euo pipefail

step=${1:-build}
packages=(cmake ninja-build g++ make pkg-config zlib1g-dev)
case "$step" in
  build|demo) ;;
  # binutils and llvm: the symboliser is checked against addr2line and
  # llvm-symbolizer, and its split-DWARF test packs units with llvm-dwp;
  # dwz builds the debug files that share entries through a supplementary file.
  test) packages+=(googletest libgtest-dev libgmock-dev binutils llvm dwz) ;;
  bench) packages+=(libbenchmark-dev libfmt-dev libdouble-conversion-dev libabsl-dev) ;;
  # Clang (14 on Debian 12) and its run-time libraries, which hold libFuzzer.
  fuzz) packages+=(googletest libgtest-dev libgmock-dev clang libclang-rt-14-dev) ;;
  # The sanitized suite is built with Clang: its sanitizer run-times too.
  asan) packages+=(googletest libgtest-dev libgmock-dev binutils llvm dwz clang libclang-rt-14-dev) ;;
  clang) packages+=(googletest libgtest-dev libgmock-dev binutils llvm dwz clang) ;;
  format) packages=(clang-format) ;;
  *) echo "bootstrap: unknown step '$step'" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
