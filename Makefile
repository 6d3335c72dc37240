# The two commands that matter: `make run` and `make test`. Both install what is missing,
# configure and build first, so they work on a fresh Debian machine.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_ARGS ?=
FRAMES    ?= 300

.PHONY: all deps configure build run test bench demo clean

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

clean:
	rm -rf $(BUILD)
