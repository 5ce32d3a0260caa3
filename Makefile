# A thin wrapper around CMake: `make help` lists the targets.
BUILD      ?= build
JOBS       ?= $(shell nproc)
TEST       ?=
FUZZ_SECONDS ?= 20
FUZZ_LONG_SECONDS ?= 600
CMAKE_ARGS ?=

CONFIGURE = cmake -S . -G Ninja -Wno-dev
CTEST     = ctest --output-on-failure -j $(JOBS) $(if $(TEST),-R '$(TEST)')

.PHONY: help deps build test test-main test-asan test-tsan test-fuzz demo bench fuzz format clean

help:
	@echo "make test    install what is missing, build, run every suite (plain, ASan+UBSan, TSan, fuzz)"
	@echo "make demo    render the sample pictures and the contact sheet into docs/"
	@echo "make bench   benchmarks, JSON in build/bench/results.json, then the ratios"
	@echo "make fuzz    run the differential fuzzer for longer (FUZZ_LONG_SECONDS=600), corpus in fuzz/corpus"
	@echo "make format  clang-format every source file"
	@echo "Variables: TEST=regex (ctest -R), JOBS=N, CMAKE_ARGS='-D...'"

deps:
	@scripts/install-deps.sh

# Configure only when the tree does not exist yet; CMake reconfigures itself after that.
$(BUILD)/build.ninja: | deps
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: test-main test-asan test-tsan test-fuzz

test-main: build
	@echo "== suites"
	$(CTEST) --test-dir $(BUILD)

build-asan/build.ninja: | deps
	$(CONFIGURE) -B build-asan -DSLATFALL_SANITIZE=address,undefined -DSLATFALL_BUILD_BENCH=OFF $(CMAKE_ARGS)

test-asan: build-asan/build.ninja
	@echo "== suites under AddressSanitizer and UndefinedBehaviorSanitizer"
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(CTEST) --test-dir build-asan

build-tsan/build.ninja: | deps
	$(CONFIGURE) -B build-tsan -DSLATFALL_SANITIZE=thread -DSLATFALL_BUILD_BENCH=OFF $(CMAKE_ARGS)

test-tsan: build-tsan/build.ninja
	@echo "== threaded suites under ThreadSanitizer"
	cmake --build build-tsan -j $(JOBS)
	# Without address randomisation: ThreadSanitizer cannot map its shadow under the high
	# mmap entropy of some kernels.
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  setarch $$(uname -m) -R $(CTEST) --test-dir build-tsan -L threads

build-fuzz/build.ninja: | deps
	CC=clang CXX=clang++ $(CONFIGURE) -B build-fuzz -DSLATFALL_FUZZ=ON \
	  -DSLATFALL_SANITIZE=address,undefined -DSLATFALL_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_ARGS)

test-fuzz: build-fuzz/build.ninja
	@echo "== differential fuzzing, $(FUZZ_SECONDS) s"
	cmake --build build-fuzz -j $(JOBS)
	$(CTEST) --test-dir build-fuzz

fuzz: build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS)
	mkdir -p fuzz/corpus
	build-fuzz/fuzz/fill_row_fuzz -max_total_time=$(FUZZ_LONG_SECONDS) fuzz/corpus

demo: build
	@scripts/demo.sh

BENCH_REPETITIONS ?= 5
bench: build
	@echo "== benchmarks ($(BENCH_REPETITIONS) repetitions), JSON in $(BUILD)/bench/results.json"
	$(BUILD)/bench/slatfall_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_report_aggregates_only=true --benchmark_out_format=json \
	  --benchmark_out=$(BUILD)/bench/results.json
	@$(BUILD)/bench/bench_ratios $(BUILD)/bench/results.json

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz
