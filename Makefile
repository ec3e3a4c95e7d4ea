# The two commands of the README: `make demo` and `make check`.
# Both install whatever Debian packages are missing first.

JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
CLANG_BUILD ?= build-clang
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps configure program build demo check check-sanitize check-tsan check-clang fuzz bench install clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The program alone (what the demo needs), and everything with the tests.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target brindlecaster

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Converts a sample that the media library makes itself (a test pattern and a
# tone) and prints the --info report of that input.
DEMO_INPUT = testsrc=duration=5:size=320x240:rate=25[out0];sine=frequency=440:duration=5[out1]
demo: program
	./$(BUILD)/brindlecaster -f lavfi -o $(BUILD)/demo.ogv "$(DEMO_INPUT)"
	@echo
	./$(BUILD)/brindlecaster --info -f lavfi "$(DEMO_INPUT)"
	@echo "Wrote $(BUILD)/demo.ogv"

check: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
check-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRINDLECASTER_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=abort_on_error=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) -j $(JOBS) --output-on-failure

# The same tests built with ThreadSanitizer, for the code that runs on threads:
# the parallel encoding tests once with each of TSAN_THREADS as their --threads
# (BRINDLECASTER_TEST_THREADS), so that the hand-off between the pass and the
# segment workers meets other schedules, and every other test once.
TSAN_THREADS ?= 2 3 8
TSAN_RUN = TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/scripts/tsan.supp \
  ctest --test-dir $(TSAN_BUILD) -j $(JOBS) --output-on-failure
check-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRINDLECASTER_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	$(TSAN_RUN) -LE '^parallel$$'
	for threads in $(TSAN_THREADS); do \
	  echo "Parallel tests with --threads $$threads"; \
	  BRINDLECASTER_TEST_THREADS=$$threads $(TSAN_RUN) -L '^parallel$$' || exit 1; \
	done

# The program, its libraries and the tests built with clang, every warning an
# error. Building is the check: the tests run in the three builds above.
check-clang: deps
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRINDLECASTER_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# libFuzzer targets, each run for FUZZ_SECONDS; then the whole-program smoke
# fuzz: SMOKE_MUTANTS mutants of every seed container, converted by the
# sanitizer build, SMOKE_JOBS at a time.
SMOKE_MUTANTS ?= 100
SMOKE_JOBS ?= 4
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRINDLECASTER_FUZZ=ON -DBRINDLECASTER_TESTS=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRINDLECASTER_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS) --target brindlecaster mutate_input
	bash scripts/smoke-fuzz.sh $(SAN_BUILD) $(SMOKE_MUTANTS) $(SMOKE_JOBS)

# Benchmarks print figures and never fail on them: bench/*.cpp, the audio
# codec figure (Opus at 64 and 96 kbit/s and Vorbis at the same sizes, about
# 20 s: scripts/bench-audio.sh), then the end-to-end conversion against
# ffmpeg's Theora/Vorbis path on all cores and on 2 (about 2 hours;
# BENCH_QUICK=1 for short inputs, BENCH_SET=... for some inputs, BENCH_RUNS=n
# for the best of n runs: see scripts/bench-pipeline.sh). BENCH_ONLY="audio"
# (or "mux_bench", "pipeline", several at once) runs only those parts.
# The placement table of docs/PLACEMENT.md: scripts/placement-table.sh.
bench: build
	bash scripts/run-benchmarks.sh $(BUILD)

install: program
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(CLANG_BUILD) $(FUZZ_BUILD)
