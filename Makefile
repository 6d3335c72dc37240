# The two commands that matter: `make run` and `make test`. Both install what is missing,
# configure and build first, so they work on a fresh Debian machine.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=
FRAMES    ?= 300

.PHONY: all deps configure build run test bench demo clean fuzz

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

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/run-bench.sh $(BUILD)

# libFuzzer targets in their own clang build with sanitizers: build-fuzz/fuzz/<target>.
FUZZ_BUILD ?= build-fuzz
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DOVRA_FUZZ=ON -DOVRA_SANITIZE=address,undefined -DOVRA_BUILD_TESTS=OFF -DOVRA_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target ovra_fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD)
