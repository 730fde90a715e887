# The two commands a newcomer needs; see README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -G Ninja
FUZZ_BUILD ?= build-fuzz
FUZZ_OUT ?= fuzz-out
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_TARGETS ?=

.PHONY: setup build build-asan build-fuzz demo test test-fast test-asan fuzz fuzz-smoke clean

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DVELTRA_SANITIZE=ON -DVELTRA_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The libFuzzer tree: everything built by clang with coverage and the sanitizers.
build-fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DVELTRA_FUZZ=ON -DVELTRA_TESTS=OFF -DVELTRA_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Runs every fuzz target (or FUZZ_TARGETS) for FUZZ_SECONDS each on FUZZ_JOBS workers;
# corpora and findings stay in FUZZ_OUT.
fuzz: build-fuzz
	bash scripts/fuzz $(FUZZ_BUILD) $(FUZZ_OUT) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# The short run of the tests and CI: the kept regressions under libFuzzer, then a few seconds
# of each target from its seeds, with a fixed seed.
fuzz-smoke: build-fuzz
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure
	rm -rf $(FUZZ_BUILD)/smoke
	FUZZ_ARGS=-seed=1 bash scripts/fuzz $(FUZZ_BUILD) $(FUZZ_BUILD)/smoke $(FUZZ_SMOKE_SECONDS) 1

# Installs what is needed, builds, and runs the main job on a sample it makes.
demo: build
	bash scripts/demo $(BUILD)

# Installs what is needed, builds the three trees and runs every test in each, with a short
# run of every fuzz target first (so that the test suites' summaries close the output).
test: fuzz-smoke test-fast test-asan

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
