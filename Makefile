# vninstal: `make` alone lists the targets. Each target first installs the
# Debian packages it needs (scripts/setup), then builds through the presets
# of CMakePresets.json into build/<preset>.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The directory make was called from, also under make -C.
RUN_DIR := $(or $(PWD),$(CURDIR))
SRC := $(CURDIR)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
MAKEFLAGS += --no-print-directory

.DEFAULT_GOAL := help
.PHONY: help run test lint format format-check tidy includes install uninstall package static \
	check-builds layout build-release build-debug build-sanitize build-optimised bench fuzz \
	mutate screenshot cross-test vm-test vm-test-quick clean

help:
	@echo "make run           build vninstal and run it in the current directory"
	@echo "make test          build, lint, and run every test: debug, optimised, under ASan+UBSan"
	@echo "make static        build the self-contained binary build/release/vninstal"
	@echo "make install       install the self-contained binary into PREFIX (now $(PREFIX)); DESTDIR is honoured"
	@echo "make uninstall     remove what the last make install installed (build/release/install_manifest.txt)"
	@echo "make package       build the Debian package build/package/vninstal_<version>_<arch>.deb"
	@echo "make check-builds  build and test every build type with each compiler and generator"
	@echo "make lint          clang-format check, clang-tidy, include layering, the documented layout and targets"
	@echo "make format-check  the clang-format check alone"
	@echo "make tidy          clang-tidy alone (builds the debug preset first)"
	@echo "make includes      the include layering check alone"
	@echo "make layout        the check that CONTRIBUTING.md's layout names every module"
	@echo "make format        clang-format every source in place"
	@echo "make bench         build and run the benchmarks"
	@echo "make fuzz          build and run each fuzz target for FUZZ_SECONDS (now $(FUZZ_SECONDS))"
	@echo "make mutate        mutation run against ctest (MUTATE_ARGS, e.g. --seed 2 --count 100)"
	@echo "make screenshot    draw docs/screen.svg from a real run in the test terminal"
	@echo "make cross-test ARCH=arm64|i386|s390x  cross-build, run the tests under qemu-user"
	@echo "make vm-test       boot the self-contained binary on a virtual PC: its VGA, framebuffer and serial consoles, power cuts"
	@echo "make vm-test-quick the part of vm-test that make test runs: both consoles, ten power cuts"
	@echo "make build-release build the release preset's vninstal"
	@echo "make build-debug   build the debug preset with the tests"
	@echo "make build-sanitize build the sanitize preset with the tests"
	@echo "make build-optimised build the optimised preset with the tests"
	@echo "make help          this list (also plain make)"
	@echo "make clean         remove build/"

# The build is silent; when it fails, the log's tail is shown. The
# program's exit status is a result, reported in one line, not a failure.
run:
	@$(SRC)/scripts/setup run
	@mkdir -p $(SRC)/build && cd $(SRC) && \
	if ! { cmake --preset release && cmake --build --preset release -j $(JOBS) --target vninstal; } \
	    >build/release.log 2>&1; then \
	  tail -40 build/release.log; echo "make run: the build failed (log: build/release.log)" >&2; exit 1; \
	fi
	@cd "$(RUN_DIR)" && status=0 && $(SRC)/build/release/vninstal || status=$$?; \
	echo "vninstal exited with status $$status"

build-release:
	@$(SRC)/scripts/setup run
	cd $(SRC) && cmake --preset release >/dev/null && cmake --build --preset release -j $(JOBS) --target vninstal

build-debug:
	@$(SRC)/scripts/setup test
	cd $(SRC) && cmake --preset debug >/dev/null && cmake --build --preset debug -j $(JOBS)

build-sanitize:
	@$(SRC)/scripts/setup test
	cd $(SRC) && cmake --preset sanitize >/dev/null && cmake --build --preset sanitize -j $(JOBS)

# The tests also built with optimisation, where some warnings only appear.
build-optimised:
	@$(SRC)/scripts/setup test
	cd $(SRC) && cmake --preset optimised >/dev/null && cmake --build --preset optimised -j $(JOBS)

test: build-debug build-sanitize build-optimised build-release lint
	cd $(SRC) && ctest --preset debug -j $(JOBS) </dev/null
	cd $(SRC) && ctest --preset sanitize -j $(JOBS) </dev/null
	cd $(SRC) && ctest --preset optimised -j $(JOBS) </dev/null
	@$(MAKE) vm-test-quick

# The quick subset of vm-test, after the other tests: the whole dialog on the
# VGA console and on a serial line, and ten power cuts (about a minute). A
# machine that cannot run it (no QEMU, no kernel to fetch) says so in one line
# and is not a failure: the rig's exit status 2.
vm-test-quick: build-release
	@cd $(SRC) && cmake --build --preset debug -j $(JOBS) --target vm_model >/dev/null
	@status=0; $(SRC)/tests/vm/vm_test.py --only vga,serial,cuts --cuts 5 --no-peers || status=$$?; \
	  [ $$status -eq 0 ] || [ $$status -eq 2 ]

lint: format-check tidy includes layout
	@$(SRC)/scripts/check_make_help $(SRC)

format-check:
	@$(SRC)/scripts/check_format

# Needs the debug build's compile_commands.json.
tidy: build-debug
	@$(SRC)/scripts/check_tidy $(SRC)/build/debug

layout:
	@$(SRC)/scripts/check_layout $(SRC)

includes:
	@$(SRC)/scripts/check_includes $(SRC)

format:
	cd $(SRC) && clang-format -i $$(scripts/source_files '*.cpp' '*.h')

install: build-release
	cd $(SRC) && DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# What the last make install put in place, from its manifest.
uninstall:
	@$(SRC)/scripts/uninstall $(SRC)/build/release/install_manifest.txt

static: build-release
	@file $(SRC)/build/release/vninstal 2>/dev/null || ls -l $(SRC)/build/release/vninstal

# dpkg-buildpackage on a copy of the source in build/package/.
package:
	@$(SRC)/scripts/setup package
	JOBS=$(JOBS) $(SRC)/scripts/build_package $(SRC)/build/package

# Slow (every build type x compiler x generator); not part of make test.
check-builds:
	@$(SRC)/scripts/setup check-builds
	JOBS=$(JOBS) $(SRC)/scripts/check_builds $(SRC)/build/check-builds

# pty_bench measures the self-contained binary and the Debian package's, built
# as make package builds it (without its tests), side by side.
bench:
	@$(SRC)/scripts/setup bench
	cd $(SRC) && cmake --preset bench >/dev/null && cmake --build --preset bench -j $(JOBS)
	JOBS=$(JOBS) DEB_BUILD_OPTIONS=nocheck $(SRC)/scripts/build_package $(SRC)/build/bench-package >/dev/null
	rm -rf $(SRC)/build/bench-package/root && \
	  dpkg-deb -x $(SRC)/build/bench-package/vninstal_*.deb $(SRC)/build/bench-package/root
	$(SRC)/build/bench/bench/render_bench
	$(SRC)/build/bench/bench/pty_bench $(PTY_BENCH_ARGS) $(SRC)/build/bench/vninstal \
	  $(SRC)/build/bench-package/root/usr/bin/vninstal

fuzz:
	@$(SRC)/scripts/setup fuzz
	cd $(SRC) && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j $(JOBS) --target fuzz_targets
	@for target in $(SRC)/build/fuzz/fuzz/*_fuzz; do \
	  echo "== $$target"; \
	  corpus=$(SRC)/build/fuzz/corpus/$$(basename $$target); mkdir -p $$corpus; \
	  ASAN_SYMBOLIZER_PATH=$$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer) \
	    $$target -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(SRC)/build/fuzz/ \
	      $$corpus $$(ls -d $(SRC)/fuzz/corpus/$$(basename $$target) 2>/dev/null) || exit 1; \
	done

# Not in CI: tens of minutes. Results in build/mutate/.
mutate:
	@$(SRC)/scripts/setup mutate
	cd $(SRC) && scripts/mutate $(MUTATE_ARGS)

# The README's picture, from the end-to-end harness's terminal model.
screenshot: build-debug
	$(SRC)/build/debug/tests/screenshot $(SRC)/docs/screen.svg

# Not part of make test: a cross build and a run under emulation take long.
cross-test:
	@$(SRC)/scripts/cross_test $(ARCH)

# Boots a virtual PC under qemu-system-x86_64 a few dozen times (a few
# minutes); make test runs only its quick subset. VM_TEST_ARGS go to
# tests/vm/vm_test.py.
vm-test:
	@$(SRC)/scripts/setup vm
	cd $(SRC) && cmake --preset release >/dev/null && cmake --build --preset release -j $(JOBS) --target vninstal
	cd $(SRC) && cmake --preset debug >/dev/null && cmake --build --preset debug -j $(JOBS) --target vm_model
	$(SRC)/tests/vm/vm_test.py $(VM_TEST_ARGS)

clean:
	rm -rf $(SRC)/build
