#!/usr/bin/env bash
# Installs the built tree into a scratch prefix and builds programs against
# the installed copy only: examples/hello.cpp through find_package(NolmStd)
# and through pkg-config, and the example of the README through pkg-config.
# Each program is run and its output compared with the expected text.
#
# Usage: check_install.sh BUILD_DIR SCRATCH_DIR SOURCE_DIR LIBDIR CMAKE CXX NINJA
# CXXFLAGS and LDFLAGS, when set, go to every program built here (a
# sanitized library needs programs built with the same sanitizer).
set -euo pipefail

build=$1 scratch=$2 source=$3 libdir=$4 cmake=$5 cxx=$6 ninja=$7
prefix=$scratch/prefix
here=$source/tests/install

fail() { echo "check_install: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"

# Compares the output of a program with a file of expected text.
expect_output() {  # label expected-file command...
  local label=$1 expected=$2
  shift 2
  local actual=$scratch/$label.out
  "$@" >"$actual" || fail "$label: exited with status $?"
  if ! diff -u "$expected" "$actual"; then
    fail "$label: output differs from $expected"
  fi
  echo "ok: $label"
}

echo "== install into $prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }

# Layout: the library with its soname links, headers only under include/nolm.
lib=$prefix/$libdir
[ -L "$lib/libnolmstd.so" ] || fail "missing link $lib/libnolmstd.so"
soname=$(objdump -p "$lib/libnolmstd.so" | awk '$1 == "SONAME" { print $2 }')
[ -n "$soname" ] || fail "libnolmstd.so has no SONAME"
[ -L "$lib/$soname" ] || fail "missing soname link $lib/$soname"
[ "$(readlink -f "$lib/libnolmstd.so")" = "$(readlink -f "$lib/$soname")" ] ||
  fail "libnolmstd.so and $soname lead to different files"
[ -f "$prefix/include/nolm/lang/prelude.h" ] || fail "missing include/nolm/lang/prelude.h"
[ -f "$prefix/include/nolm/core/src/fmt/formatter.h" ] ||
  fail "missing include/nolm/core/src/fmt/formatter.h"
others=$(find "$prefix/include/nolm" -type f ! -name '*.h')
[ -z "$others" ] || fail "non-header files installed: $others"
[ -f "$lib/cmake/NolmStd/NolmStdConfig.cmake" ] || fail "missing NolmStdConfig.cmake"
[ -f "$lib/cmake/NolmStd/NolmStdConfigVersion.cmake" ] || fail "missing NolmStdConfigVersion.cmake"
[ -f "$lib/pkgconfig/nolmstd.pc" ] || fail "missing nolmstd.pc"
echo "ok: layout"

# A consumer project that knows the library only through its package. It
# sets no C++ standard of its own: the imported target must ask for C++20.
consumer=$scratch/consumer
mkdir -p "$consumer"
cat >"$consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(hello_consumer LANGUAGES CXX)
find_package(NolmStd 0.1 REQUIRED)
add_executable(hello "$source/examples/hello.cpp")
target_link_libraries(hello PRIVATE NolmStd::nolmstd)
CMAKE
echo "== find_package(NolmStd)"
"$cmake" -S "$consumer" -B "$consumer/build" -G Ninja \
  -DCMAKE_MAKE_PROGRAM="$ninja" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  >"$scratch/consumer-configure.log" 2>&1 ||
  { cat "$scratch/consumer-configure.log"; fail "consumer configure failed"; }
found=$(sed -n 's/^NolmStd_DIR:PATH=//p' "$consumer/build/CMakeCache.txt")
[ "$found" = "$lib/cmake/NolmStd" ] || fail "find_package used '$found', not the scratch prefix"
"$cmake" --build "$consumer/build" >"$scratch/consumer-build.log" 2>&1 ||
  { cat "$scratch/consumer-build.log"; fail "consumer build failed"; }
# The compile line takes the headers from the installed tree, never from
# the sources.
commands=$("$ninja" -C "$consumer/build" -t commands hello)
grep -q -- "$prefix/include/nolm" <<<"$commands" ||
  fail "consumer compiled without $prefix/include/nolm: $commands"
if grep -q -- "$source/library" <<<"$commands"; then
  fail "consumer compiled with the source tree's headers: $commands"
fi
# The build tree's RPATH leads to the installed library.
loaded=$(ldd "$consumer/build/hello")
grep -q "=> $lib/$soname " <<<"$loaded" || fail "hello does not load $lib/$soname: $loaded"
expect_output find_package "$here/hello.expected" "$consumer/build/hello"

echo "== pkg-config nolmstd"
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs nolmstd) || fail "pkg-config does not know nolmstd"
case "$flags" in
  *"-std=c++20"*) ;;
  *) fail "pkg-config flags lack -std=c++20: $flags" ;;
esac
# shellcheck disable=SC2086
"$cxx" ${CXXFLAGS:-} -o "$scratch/hello_pc" "$source/examples/hello.cpp" $flags ${LDFLAGS:-} ||
  fail "hello.cpp does not build with: $flags"
# The flags carry the run-time search path: the program runs as built, with
# no LD_LIBRARY_PATH, and loads the installed copy.
loaded=$(env -u LD_LIBRARY_PATH ldd "$scratch/hello_pc")
path=$(awk -v so="$soname" '$1 == so { print $3 }' <<<"$loaded")
[ -n "$path" ] && [ "$(realpath "$path")" = "$(realpath "$lib/$soname")" ] ||
  fail "hello_pc does not load $lib/$soname: $loaded"
expect_output pkg_config "$here/hello.expected" env -u LD_LIBRARY_PATH "$scratch/hello_pc"

# The README's example: its first C++ block, and the text block that follows
# it as the expected output.
echo "== README example"
awk '/^```cpp$/ && !done { inside = 1; next }
     /^```$/ && inside { inside = 0; done = 1 }
     inside' "$source/README.md" >"$scratch/readme.cpp"
awk '/^```cpp$/ { seen = 1 }
     seen && /^```text$/ && !done { inside = 1; next }
     /^```$/ && inside { inside = 0; done = 1 }
     inside' "$source/README.md" >"$scratch/readme.expected"
[ -s "$scratch/readme.cpp" ] || fail "README.md has no cpp example"
[ -s "$scratch/readme.expected" ] || fail "README.md shows no output of its example"
# shellcheck disable=SC2086
"$cxx" ${CXXFLAGS:-} -o "$scratch/readme" "$scratch/readme.cpp" $flags ${LDFLAGS:-} || fail "the README example does not build"
expect_output readme "$scratch/readme.expected" env -u LD_LIBRARY_PATH "$scratch/readme"
