# Entry points of the project. Each target first installs what its step needs
# (tools/bootstrap.sh), then drives CMake and Ninja in build/.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
CTEST_JOBS ?= $(shell nproc)
# Repetitions in random interleaving keep the ratios steady on a noisy machine;
# the ratio lines use the median of the repetitions.
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

.PHONY: all demo test test-tsan bench configure build clean format unicode-tables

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

test:
	tools/bootstrap.sh test
	$(MAKE) --no-print-directory configure CMAKE_FLAGS="$(CMAKE_FLAGS) -DNOLM_BUILD_TESTS=ON"
	cmake --build $(BUILD_DIR)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(CTEST_JOBS) --timeout 300

# The lock, one-time initialisation and thread tests under ThreadSanitizer,
# in their own build directory (library and tests built with
# -fsanitize=thread). Death tests fork, which the sanitizer does not follow,
# so they are left out, as are the tests that count a fixture's calls into
# the C library (the sanitizer's own threads make calls of their own).
TSAN_DIR ?= build-tsan
TSAN_FILTER ?= Futex*:Mutex*:RwLock*:Condvar*:LockErrorText*:Once*:Lazy*:ReentrantLock*:Barrier*:ThreadId*:PanicCount*:Arc*:Channel*:SyncChannel*:Disconnection*:RecvTimeout*:Iteration*:Dropping*:Context*:Waker*:Flavours*:Current*:NativeThread*:Park*:Parker*:Scope*:ScopeData*:Spawn*:SpawnHook*:ThreadHandle*:LocalKey*:EnvConcurrency*-*DeathTest*:SpawnProcess*:NativeThread.AStackSize*
TSAN_REPEAT ?= 3

test-tsan:
	tools/bootstrap.sh test
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLM_BUILD_TESTS=ON \
	  -DNOLM_BUILD_EXAMPLES=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_DIR) --target nolm_tests
	TSAN_OPTIONS="halt_on_error=1 $(TSAN_OPTIONS)" $(TSAN_DIR)/tests/nolm_tests \
	  --gtest_filter='$(TSAN_FILTER)' --gtest_repeat=$(TSAN_REPEAT)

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

format:
	find library tests bench examples -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
