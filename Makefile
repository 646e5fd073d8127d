# The front door.  `make demo' shows what the unit does; `make test' runs
# the whole suite.  Both install what is missing first (as root).
BUILD  ?= build
PREFIX ?= /usr/local
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)

# Arguments for the report, e.g. REPORT_ARGS=--json.
REPORT_ARGS ?=

.PHONY: all deps build test demo report install bench clean

all: build

deps:
	@tools/ensure-deps

build: deps
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demo loads the unit from an installed tree, as a profile holds it.
demo: build
	@cmake --install $(BUILD) --prefix $(BUILD)/demo-prefix >/dev/null
	@tools/demo --module $(BUILD)/demo-prefix/share/emacs/site-lisp/profile-startup.so $(REPORT_ARGS)

report: build
	@tools/profile-startup-report --module $(BUILD)/profile-startup.so $(REPORT_ARGS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)

# Benchmarks: a table of medians, each against a floor measured in the
# same run.  BENCH_ARGS=--quick for fewer runs.
BENCH_ARGS ?=
bench: build
	@VOK_EXTRA_PACKAGES=valgrind tools/ensure-deps
	cmake --build $(BUILD) -j $(JOBS) --target bench-modules
	@emacs -Q --batch -l bench/bench.el -f vok-bench-main -- $(BUILD) $(BENCH_ARGS)
