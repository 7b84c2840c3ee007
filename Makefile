# The two commands of the README: `make run` starts the program, `make test` runs every suite.
# Both install what is missing first (scripts/setup).

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 10

.PHONY: run test setup build build-fuzz test-unit test-fuzz bench format clean

setup:
	@scripts/setup

build: setup
	scripts/go-tools
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

build-fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# Unit, database and network suites through CTest, with the development database up for the
# suites labelled "db"; then every fuzz target for a bounded time.
test: build build-fuzz
	scripts/with-devdb ctest --preset dev -j $(JOBS)
	scripts/fuzz build/fuzz $(FUZZ_SECONDS)

test-unit: build
	ctest --preset dev -j $(JOBS) -L unit

test-fuzz: build-fuzz
	scripts/fuzz build/fuzz $(FUZZ_SECONDS)

run: build
	scripts/run

bench: setup
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	scripts/bench build/release

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	-scripts/devdb stop
	rm -rf build
