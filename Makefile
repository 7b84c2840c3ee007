# The two commands of the README: `make run` starts the program, `make test` runs every suite.
# Both install what is missing first (scripts/setup).

JOBS ?= $(shell nproc)
# Suites spend much of their time waiting on sockets, the database and timers, so CTest runs twice
# as many at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

# Compiles are cached by ccache where it is installed; paths below the checkout are hashed
# relative to it, so another checkout of the tree (a second work tree, a CI clone) reuses them.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
FUZZ_SECONDS ?= 10

.PHONY: run test setup setup-run build build-run build-fuzz build-asan test-dev test-unit test-fuzz test-asan bench format \
        format-check check-layers check-threads check-includes clean

setup:
	@scripts/setup

# What `make run` needs and no more: no npm packages of the test and benchmark folders.
setup-run:
	@scripts/setup --run

build: setup
	scripts/go-tools
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

# What `make run` starts, and nothing else: the program (with the web interface it embeds), the
# headless node, the devnet and the database's ping; the Go programs are the database server and
# the dump and restore tools. The test and benchmark programs are `make build`'s and `make test`'s.
RUN_TARGETS := marrowvale marrowvale-node devnet devdb_ping

build-run: setup-run
	scripts/go-tools
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS) --target $(RUN_TARGETS)

build-fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# The asan preset: every suite under AddressSanitizer, LeakSanitizer and UBSan, and every fuzz
# target as a suite that replays its corpus; the benchmarks are built, so that `make test` keeps
# them compiling, but not run. UBSan leaves out its null and alignment checks there: at -O0 g++
# adds them to every member access and reference it compiles, a third of the build's time, while
# ASan still stops at any access through a null pointer (that page is never mapped) and x86 reads
# misaligned values as it reads aligned ones.
build-asan: setup
	scripts/go-tools
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# The formatting and layer checks; every suite through CTest, with the development database up
# for the suites labelled "db". The suites run once, in the asan build: it is the debug build
# with the sanitizers' checks added, so a run there covers what a run in `dev` would, and building
# both would double the time of the command (`make test-dev` runs them in `dev`, the build `make
# run` uses). The fuzz targets replay their corpora there; searching for new inputs under
# libFuzzer takes a clang build of its own, which `make test-fuzz` makes and runs: here it would
# add a quarter to the command's time on two cores.
test: format-check check-layers build-asan
	scripts/with-devdb ctest --preset asan -j $(TEST_JOBS)

# The runtime, peer and node suites under ThreadSanitizer (not part of `make test`: a data race
# shows only where two threads meet, so this is a search run, not a gate). Only the folders below
# are built, and CTest runs the suites of each folder (a test preset would run the whole tree);
# the test programs run through scripts/no-aslr, so that the sanitizer can map its shadow memory
# on kernels that randomise more address bits than g++ 12's runtime expects.
THREAD_SUITES := platform/runtime platform/p2p tests/p2p src/node tests/node

check-threads: setup
	scripts/go-tools
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target $(addsuffix /all,$(THREAD_SUITES))
	@failed=0; for suite in $(THREAD_SUITES); do \
	  TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" \
	    scripts/with-devdb \
	    ctest --test-dir build/tsan/$$suite -j $(JOBS) --output-on-failure || failed=1; \
	done; exit $$failed

# The tree as a build without the presets compiles it (build/plain): no unity batches, so a
# source that uses a header it does not include fails here, where the presets' batches of eight
# sources hide it behind an earlier source of its batch. Not part of `make test`: each source
# compiled alone costs about 37 CPU-minutes without a warm ccache (g++ -fsyntax-only of each
# alone about 35), as much again as the asan build on two cores. CI runs it before `make test`.
check-includes: setup
	cmake -S . -B build/plain -G Ninja >/dev/null
	cmake --build build/plain -j $(JOBS)

test-dev: build
	scripts/with-devdb ctest --preset dev -j $(TEST_JOBS)

test-unit: build
	ctest --preset dev -j $(TEST_JOBS) -L unit

test-asan: build-asan
	scripts/with-devdb ctest --preset asan -j $(TEST_JOBS)

test-fuzz: build-fuzz
	scripts/fuzz build/fuzz $(FUZZ_SECONDS)

run: build-run
	scripts/run

bench: setup
	scripts/go-tools --bench
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	scripts/bench build/release

format:
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format -i

# Fails, naming them, when any C++ file differs from what `make format` makes of it.
format-check: setup
	@bad=$$(git ls-files -z '*.cpp' '*.hpp' | xargs -0 -n 16 -P $(JOBS) sh -c \
	  'for f; do clang-format --dry-run -Werror "$$f" >/dev/null 2>&1 || echo "$$f"; done' _); \
	if [ -n "$$bad" ]; then \
	  echo "format-check: not clang-formatted (make format mends them):"; \
	  echo "$$bad" | sed 's/^/  /'; exit 1; \
	fi

# No file includes a header of a folder above its own in the declared order (MARROWVALE_MODULES
# and the lists of parts its folders declare), and no source sits in an undeclared folder.
check-layers:
	@scripts/check-layers

clean:
	-scripts/devnet stop
	-scripts/devdb stop
	rm -rf build
