# Entry points of the project. Each target first installs what its step needs
# (tools/bootstrap.sh), then drives CMake and Ninja in build/.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
CTEST_JOBS ?= $(shell nproc)
# Repetitions in random interleaving keep the ratios steady on a noisy machine;
# the ratio lines use the median of the repetitions.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

.PHONY: all demo test test-asan test-tsan check-clang fuzz bench configure build clean format format-check \
  unicode-tables

all: build

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build:
	tools/bootstrap.sh build
	$(MAKE) --no-print-directory configure
	cmake --build $(BUILD_DIR)

demo:
	tools/bootstrap.sh demo
	$(MAKE) --no-print-directory configure
	cmake --build $(BUILD_DIR) --target examples
	@for e in $(BUILD_DIR)/examples/*; do \
	  if [ -f "$$e" ] && [ -x "$$e" ]; then echo "== $$(basename $$e)"; "$$e" || exit 1; fi; \
	done

# WERROR=ON (the default of `make test` and `make check-clang`) turns every
# compiler warning into an error; `make test WERROR=OFF` for a work in progress.
WERROR ?= ON

test:
	tools/bootstrap.sh test
	$(MAKE) --no-print-directory configure CMAKE_FLAGS="$(CMAKE_FLAGS) -DNOLM_BUILD_TESTS=ON -DNOLM_WERROR=$(WERROR)"
	cmake --build $(BUILD_DIR)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in
# its own build directory (library, tests, fixtures and examples
# instrumented), built with Clang and every warning an error, so that this
# run is also the Clang build of the tree (GCC builds it in `make test`).
# Tests that cannot work under the sanitizer by their nature carry the CTest
# label no-asan (tests/labels.cmake.in, each with its reason) and are left
# out.
ASAN_DIR ?= build-asan

test-asan:
	tools/bootstrap.sh asan
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DNOLM_BUILD_TESTS=ON -DNOLM_WERROR=$(WERROR) -DNOLM_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300 -LE no-asan

# The library, the tests and the examples built with Clang, every warning an
# error, in their own build directory (the suite itself runs in `make test`).
CLANG_DIR ?= build-clang

check-clang:
	tools/bootstrap.sh clang
	cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DNOLM_BUILD_TESTS=ON -DNOLM_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(CLANG_DIR)

# The whole suite under ThreadSanitizer, in its own build directory, each
# test TSAN_REPEAT times; tests labelled no-tsan are left out (death tests,
# which fork, and the others listed with their reasons in
# tests/labels.cmake.in). A new suite is in the run without anyone listing it.
TSAN_DIR ?= build-tsan
TSAN_REPEAT ?= 3

test-tsan:
	tools/bootstrap.sh test
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLM_BUILD_TESTS=ON \
	  -DNOLM_BUILD_EXAMPLES=OFF -DNOLM_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR)
	cd $(TSAN_DIR) && ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300 -LE no-tsan \
	  --repeat until-fail:$(TSAN_REPEAT)

# Runs every fuzz target of tests/fuzz for FUZZ_SECONDS, built with Clang,
# libFuzzer and AddressSanitizer/UndefinedBehaviorSanitizer in $(FUZZ_DIR),
# starting from its committed corpus; the new inputs that add coverage are
# merged into tests/fuzz/corpus/<target>/ (commit them; the merge counts edges
# only, not hit counts, so a run adds few inputs). A finding stops the
# run and is left in $(FUZZ_DIR)/findings/; once fixed, copy it into the
# target's corpus so that `make test` replays it from then on.
# `make fuzz FUZZ_TARGETS="utf8 sort"` runs only those.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= $(basename $(notdir $(filter-out %/replay_main.cpp,$(wildcard tests/fuzz/*.cpp))))

fuzz:
	tools/bootstrap.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DNOLM_BUILD_TESTS=ON -DNOLM_BUILD_EXAMPLES=OFF -DNOLM_SANITIZE=address,undefined -DNOLM_FUZZ=ON
	cmake --build $(FUZZ_DIR) --target fuzz_targets
	@mkdir -p $(FUZZ_DIR)/findings
	@for t in $(FUZZ_TARGETS); do \
	  echo "== $$t: $(FUZZ_SECONDS) s"; \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t; \
	  $(FUZZ_DIR)/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$t- $(FUZZ_DIR)/corpus/$$t tests/fuzz/corpus/$$t \
	    2>$(FUZZ_DIR)/findings/$$t.log || { tail -40 $(FUZZ_DIR)/findings/$$t.log; exit 1; }; \
	  $(FUZZ_DIR)/tests/fuzz/fuzz_$$t -merge=1 -use_counters=0 tests/fuzz/corpus/$$t $(FUZZ_DIR)/corpus/$$t \
	    2>>$(FUZZ_DIR)/findings/$$t.log || exit 1; \
	  echo "   corpus: $$(ls tests/fuzz/corpus/$$t | wc -l) inputs"; \
	done

bench:
	tools/bootstrap.sh bench
	$(MAKE) --no-print-directory configure BUILD_TYPE=Release CMAKE_FLAGS="$(CMAKE_FLAGS) -DNOLM_BUILD_BENCH=ON"
	cmake --build $(BUILD_DIR) --target benchmarks
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$(basename $$b)"; \
	  "$$b" $(BENCH_FLAGS) || exit 1; done

# Regenerates library/core/src/unicode/tables.{h,cpp} and the test data
# tests/core/unicode/ucd_ranges.txt from the Unicode Character Database
# (installs node, npm and the data package when missing).
unicode-tables:
	tools/unicode/update.sh

# clang-format (.clang-format) over the C++ sources git knows of in these
# folders; format-check changes nothing and fails on the first difference.
FORMAT_FILES = git ls-files -z -- 'library/*.h' 'library/*.cpp' 'tests/*.h' 'tests/*.cpp' \
  'bench/*.h' 'bench/*.cpp' 'examples/*.h' 'examples/*.cpp'

format:
	tools/bootstrap.sh format
	$(FORMAT_FILES) | xargs -0 -P $(shell nproc) -n 32 clang-format -i

format-check:
	tools/bootstrap.sh format
	$(FORMAT_FILES) | xargs -0 -P $(shell nproc) -n 32 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR)
