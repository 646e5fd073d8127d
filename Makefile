# Copyright (C) 2026 The profile-startup developers
#
# This file is part of profile-startup, free software under the GNU
# General Public License, version 3 or later; see COPYING.
#
# The front door.  `make demo' shows what the unit does; `make test' runs
# the whole suite on this machine's Emacs, `make test-all' on every
# supported Emacs.  They install what is missing first (as root, on a
# system with apt-get).
BUILD  ?= build
PREFIX ?= /usr/local
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)

# More options for CMake, e.g. CMAKE_ARGS=-DEMACS_MODULE_INCLUDE_DIR=/opt/emacs/include
# or -DPROFILE_STARTUP_REVISION=earlier.
CMAKE_ARGS ?=
# make install REPLACE_SITE_START=yes replaces a site-start that is not the unit's.
REPLACE_SITE_START ?=
# make install STRIP=yes strips the modules, as cmake --install --strip does.
STRIP ?=
# make install SITE_START_D=/etc/emacs/site-start.d installs, in place of
# site-start, a drop-in there that loads the unit (Debian's way).
SITE_START_D ?=
# Arguments for the report, e.g. REPORT_ARGS=--json.
REPORT_ARGS ?=

.PHONY: all deps build test test-all demo report install uninstall bench bench-all clean

all: build

deps:
	@CMAKE_ARGS='$(CMAKE_ARGS)' tools/ensure-deps

build: deps
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The tests' own: strace where it can be installed, and package-lint
# unpacked into the build directory, never installed: Debian would load
# an installed one into every editor of the machine.
# `make test' leaves out the longest variants (label "full": the fault
# sweep and the repeat suite under assertions and sanitizers), which
# `make test-all' runs with the rest.
TEST_SELECTION ?= -LE full
test: build
	@VOK_OPTIONAL_PACKAGES=strace VOK_UNPACK_PACKAGES=elpa-package-lint \
	  VOK_UNPACK_DIR=$(abspath $(BUILD))/deps tools/ensure-deps
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(TEST_SELECTION)

# The other hosts, Emacs 30.1 and 30.2 each in a Debian chroot kept
# between runs (tools/host-chroot, as root), run every suite on the
# modules built here; the unit is also built there once, against their
# emacs-module.h, with warnings as errors.
HOSTS = 30.1 30.2
ON_HOST = tools/host-chroot $(1) run --bind $(abspath $(BUILD)) --

# The other hosts' chroots first, so that the tests of their tool run too.
test-all: build
	for host in $(HOSTS); do tools/host-chroot $$host ensure || exit 1; done
	$(MAKE) test TEST_SELECTION=
	for host in $(HOSTS); do \
	  $(call ON_HOST,$$host) sh -c 'cmake -S . -B $(BUILD)/emacs-'$$host' -DBUILD_TESTING=OFF \
	    -DCMAKE_CXX_FLAGS=-Werror >/dev/null && cmake --build $(BUILD)/emacs-'$$host' -j $(JOBS)' \
	  && $(call ON_HOST,$$host) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) \
	  || exit 1; done

# The demo starts an editor that finds the unit installed in a prefix, as
# a profile holds it, with the sample's profiles and launcher.  Its build
# says nothing unless it fails.
demo: deps
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) $(CMAKE_ARGS) && cmake --build $(BUILD) -j $(JOBS); } \
	  >$(BUILD)/demo-build.log 2>&1 || { cat $(BUILD)/demo-build.log; exit 1; }
	@cmake --install $(BUILD) --prefix $(abspath $(BUILD))/demo-prefix >/dev/null
	@tools/demo --prefix $(abspath $(BUILD))/demo-prefix $(REPORT_ARGS)

# The report on the start that your own `emacs' makes.
report: build
	@$(BUILD)/profile-startup-report $(REPORT_ARGS)

# A variable's value as one word for the shell, exactly as it was given:
# blanks, quotes and $ included.
quoted = '$(subst ','\'',$(value $(1)))'

# The install builds what it installs, and nothing for the tests; its
# build says nothing unless it fails.  The install program (built here,
# never installed) says what it puts in place, and why it stops.
install: deps
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF $(CMAKE_ARGS) && cmake --build $(BUILD) -j $(JOBS); } \
	  >$(BUILD)/install-build.log 2>&1 || { cat $(BUILD)/install-build.log; exit 1; }
	@echo "profile-startup: built in $(BUILD) (the log: $(BUILD)/install-build.log)"
	@DESTDIR=$(call quoted,DESTDIR) PROFILE_STARTUP_REPLACE_SITE_START=$(call quoted,REPLACE_SITE_START) \
	  $(BUILD)/profile-startup-install install$(if $(filter yes,$(STRIP)), --strip) \
	  $(if $(value SITE_START_D),--site-start-d $(call quoted,SITE_START_D)) $(call quoted,PREFIX)

# The uninstall needs only the install program of a build.
uninstall: deps
	@mkdir -p $(BUILD)
	@{ test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF $(CMAKE_ARGS); } \
	  >$(BUILD)/install-build.log 2>&1 && cmake --build $(BUILD) --target profile-startup-install \
	  >>$(BUILD)/install-build.log 2>&1 || { cat $(BUILD)/install-build.log; exit 1; }
	@DESTDIR=$(call quoted,DESTDIR) $(BUILD)/profile-startup-install uninstall $(call quoted,PREFIX)

clean:
	rm -rf $(BUILD)

# Benchmarks: a table of medians, each against a floor measured in the
# same run.  BENCH_ARGS=--quick for fewer runs.
BENCH_ARGS ?=
bench: build
	@VOK_EXTRA_PACKAGES=valgrind tools/ensure-deps
	cmake --build $(BUILD) -j $(JOBS) --target bench-modules
	@emacs -Q --batch -l bench/bench.el -f vok-bench-main -- $(BUILD) $(BENCH_ARGS)

# The same table on the other hosts too, for the same modules.
bench-all: bench
	@for host in $(HOSTS); do \
	  $(call ON_HOST,$$host) emacs -Q --batch -l bench/bench.el -f vok-bench-main -- $(BUILD) \
	    $(BENCH_ARGS) || exit 1; done
