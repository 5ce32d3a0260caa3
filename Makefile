# SPDX-License-Identifier: Apache-2.0
# A thin wrapper around CMake: `make help` lists the targets.
BUILD      ?= build
JOBS       ?= $(shell nproc)
TEST       ?=
FUZZ_SECONDS ?= 20
FUZZ_LONG_SECONDS ?= 600
CMAKE_ARGS ?=

CTEST     = ctest --output-on-failure -j $(JOBS) $(if $(TEST),-R '$(TEST)')

.PHONY: help deps build test test-main test-clang test-asan test-tsan test-fuzz demo bench fuzz format clean

help:
	@echo "Targets:"
	@echo "  make build       configure (CMakePresets.json, preset release) and build into BUILD;"
	@echo "                   like every target but test and demo, it only checks for the packages it needs"
	@echo "  make test        install what is missing, build, run every suite: the five below"
	@echo "  make test-main   the suites of the release tree, a Slurm render farm's among them"
	@echo "  make test-clang  the whole tree built with clang, warnings as errors (build-clang/; build only)"
	@echo "  make test-asan   the suites under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
	@echo "  make test-tsan   the threaded suites under ThreadSanitizer (build-tsan/)"
	@echo "  make test-fuzz   a bounded run of the differential fuzzer (build-fuzz/, FUZZ_SECONDS=$(FUZZ_SECONDS))"
	@echo "  make demo        install what is missing, render the sample pictures, the contact sheet and the animations into docs/"
	@echo "  make bench       benchmarks (JSON in BUILD/bench/), their ratios, iophost against oiiotool, and iophost view's latency"
	@echo "  make fuzz        run the differential fuzzer for longer (FUZZ_LONG_SECONDS=$(FUZZ_LONG_SECONDS)), corpus in fuzz/corpus"
	@echo "  make format      clang-format every source file"
	@echo "  make deps        install the Debian packages that are missing (as root)"
	@echo "  make clean       remove BUILD and the sanitizer and fuzz trees"
	@echo "Variables: BUILD=dir (default build), TEST=regex (ctest -R), JOBS=N, CMAKE_ARGS='-D...',"
	@echo "           BENCH_REPETITIONS=$(BENCH_REPETITIONS), BENCH_MIN_TIME=$(BENCH_MIN_TIME) (seconds per repetition), BENCH_CPU=$(BENCH_CPU)"

deps:
	@scripts/install-deps.sh

# `make test` and `make demo` set up a fresh machine; the other targets only check that what
# their tree needs is there, and name what to install.
SETS_UP = $(filter test demo,$(MAKECMDGOALS))
NEEDS = @scripts/install-deps.sh $(if $(SETS_UP),,--check)

# A build tree made for another directory (a checkout copied with its trees) would build that
# directory's sources, or stop CMake with nothing built: it is removed, to be made anew here.
tree_source = $(shell sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' $(1)/CMakeCache.txt 2>/dev/null)
define made_here
$(if $(wildcard $(1)/CMakeCache.txt),$(if $(filter $(realpath $(CURDIR)),$(realpath $(call tree_source,$(1)))),,\
  $(info == $(1) was made for $(call tree_source,$(1)): it is made anew for $(CURDIR))$(shell rm -rf $(1))))
endef
$(foreach tree,$(BUILD) build-clang build-asan build-tsan build-fuzz,$(eval $(call made_here,$(tree))))

# Configure only when the tree does not exist yet; CMake reconfigures itself after that.
$(BUILD)/build.ninja:
	$(NEEDS) release
	cmake --preset release -B $(BUILD) $(CMAKE_ARGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: test-main test-clang test-asan test-tsan test-fuzz

test-main: build
	$(NEEDS) readme farm pictures view
	@echo "== suites"
	$(CTEST) --test-dir $(BUILD)

build-clang/build.ninja:
	$(NEEDS) release clang
	cmake --preset clang $(CMAKE_ARGS)

# The libraries the project uses build with both compilers, and so must the project.
test-clang: build-clang/build.ninja
	@echo "== the whole tree built with clang"
	cmake --build --preset clang -j $(JOBS)

build-asan/build.ninja:
	$(NEEDS) release
	cmake --preset asan-ubsan $(CMAKE_ARGS)

# The sanitizers write their reports into files: standard error may be a pipe that iophost is
# reading a library's words from, where a report would be folded away.
ASAN_REPORTS = $(CURDIR)/build-asan/sanitizer-reports
TSAN_REPORTS = $(CURDIR)/build-tsan/sanitizer-reports

test-asan: build-asan/build.ninja
	@echo "== suites under AddressSanitizer and UndefinedBehaviorSanitizer"
	cmake --build --preset asan-ubsan -j $(JOBS)
	rm -rf $(ASAN_REPORTS) && mkdir -p $(ASAN_REPORTS)
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=$(ASAN_REPORTS)/asan \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(ASAN_REPORTS)/ubsan \
	  $(CTEST) --test-dir build-asan; status=$$?; \
	  scripts/sanitizer-reports.sh $(ASAN_REPORTS) && exit $$status

build-tsan/build.ninja:
	$(NEEDS) release
	cmake --preset tsan $(CMAKE_ARGS)

test-tsan: build-tsan/build.ninja
	@echo "== threaded suites under ThreadSanitizer"
	cmake --build --preset tsan -j $(JOBS)
	# Without address randomisation: ThreadSanitizer cannot map its shadow under the high
	# mmap entropy of some kernels.
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp:log_path=$(TSAN_REPORTS)/tsan \
	  setarch $$(uname -m) -R $(CTEST) --test-dir build-tsan -L threads; status=$$?; \
	  scripts/sanitizer-reports.sh $(TSAN_REPORTS) && exit $$status

build-fuzz/build.ninja:
	$(NEEDS) fuzz
	cmake --preset fuzz -DSLATFALL_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_ARGS)

test-fuzz: build-fuzz/build.ninja
	@echo "== differential fuzzing, $(FUZZ_SECONDS) s"
	cmake --build --preset fuzz -j $(JOBS)
	$(CTEST) --test-dir build-fuzz

fuzz: build-fuzz/build.ninja
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p fuzz/corpus
	build-fuzz/fuzz/fill_row_fuzz -max_total_time=$(FUZZ_LONG_SECONDS) fuzz/corpus

demo: build
	$(NEEDS) demo view
	@scripts/demo.sh

# Many short repetitions in random order: each ratio's two sides are then sampled close together
# in time, so a burst of load from the machine's other tenants falls on both. The one-thread row
# benchmarks run pinned to one core (BENCH_CPU, the last this shell may use; empty for none), so
# that the scheduler moving them between cores of unequal load does not fall on one side only.
BENCH_REPETITIONS ?= 20
BENCH_MIN_TIME ?= 0.05
BENCH_CPU ?= $(shell taskset -pc $$$$ 2>/dev/null | sed 's/.*[-,: ]//')
ROW_BENCHMARKS = ^BM_(FillRow|Baseline|RowIsMarked|Rebuild)/
BENCH_FLAGS = --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_min_time=$(BENCH_MIN_TIME) \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out_format=json
bench: build
	$(NEEDS) bench view
	@echo "== benchmarks ($(BENCH_REPETITIONS) repetitions of $(BENCH_MIN_TIME) s), JSON in $(BUILD)/bench/{rows,frames}.json"
	$(if $(BENCH_CPU),taskset -c $(BENCH_CPU)) $(BUILD)/bench/slatfall_bench $(BENCH_FLAGS) \
	  --benchmark_filter='$(ROW_BENCHMARKS)' --benchmark_out=$(BUILD)/bench/rows.json
	$(BUILD)/bench/slatfall_bench $(BENCH_FLAGS) \
	  --benchmark_filter='-$(ROW_BENCHMARKS)' --benchmark_out=$(BUILD)/bench/frames.json
	@$(BUILD)/bench/bench_ratios $(BUILD)/bench/rows.json $(BUILD)/bench/frames.json
	@echo "== iophost against oiiotool"
	@BUILD=$(BUILD) bench/vs-transcode
	@echo "== iophost view"
	@BUILD=$(BUILD) bench/viewer-latency

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-clang build-asan build-tsan build-fuzz
