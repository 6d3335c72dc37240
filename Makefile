# The two commands that matter: `make run` and `make test`. Both install what is missing,
# configure and build first, so they work on a fresh Debian machine.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=
FRAMES    ?= 300

.PHONY: all deps configure build run test test-plain test-san test-clang test-fuzz bench demo clean fuzz fuzz-run

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/build-demo.sh $(BUILD)

run: demo
	$(BUILD)/app/gameclient --data $(BUILD)/demo-data --persistent $(BUILD)/demo-persistent --frames $(FRAMES)
	@grep -h 'demo:' $(BUILD)/demo-persistent/gamelog.txt 2>/dev/null || true

# `make test` runs the whole suite three times: in the normal build (which also holds the
# threaded tests built with ThreadSanitizer, label "tsan"), then in a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then in a third built by clang (code one
# compiler accepts and the other rejects is caught here, not by the next team that builds it);
# then every fuzz target for FUZZ_SECONDS (see fuzz-run below; FUZZ_SECONDS=0 leaves them out).
# One stage after the other so each gets every core; the same ccache serves all. No benchmark
# programs in the sanitizer and clang builds: they are never run there.
SAN_BUILD ?= $(BUILD)-san
SANITIZE  ?= address,undefined
export ASAN_OPTIONS  ?= detect_leaks=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

test: test-plain test-san test-clang test-fuzz

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(SAN_BUILD)/build.ninja:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DOVRA_SANITIZE=$(SANITIZE) -DOVRA_BUILD_BENCH=OFF $(CMAKE_ARGS)

test-san: $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

CLANG_BUILD ?= $(BUILD)-clang
$(CLANG_BUILD)/build.ninja:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DOVRA_BUILD_BENCH=OFF $(CMAKE_ARGS)

test-clang: $(CLANG_BUILD)/build.ninja
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/run-bench.sh $(BUILD)

# libFuzzer targets in their own clang build with sanitizers: build-fuzz/fuzz/<target>.
FUZZ_BUILD ?= build-fuzz
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DOVRA_FUZZ=ON -DOVRA_SANITIZE=address,undefined -DOVRA_BUILD_TESTS=OFF -DOVRA_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target ovra_fuzz -j $(JOBS)

# Runs every fuzz target for FUZZ_SECONDS on a copy of its seed corpus; fails on any crash, leak,
# sanitizer report or time-out.
FUZZ_SECONDS ?= 30
fuzz-run: fuzz
	@bash scripts/fuzz-run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz:
	@if [ "$(FUZZ_SECONDS)" != 0 ]; then $(MAKE) --no-print-directory fuzz-run; fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(CLANG_BUILD)
