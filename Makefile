# make run   - set up, build a release build, run the installer here
# make test  - set up, build and run every test, plainly and under ASan+UBSan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The directory make was called from, also under make -C.
RUN_DIR := $(or $(PWD),$(CURDIR))
SRC := $(CURDIR)

.PHONY: run test setup build-release build-debug build-sanitize bench fuzz clean format

setup:
	@$(SRC)/scripts/setup

build-release: setup
	cmake -S $(SRC) -B $(SRC)/build/release -DCMAKE_BUILD_TYPE=Release -DVN_TESTS=OFF >/dev/null
	cmake --build $(SRC)/build/release -j $(JOBS) --target vninstal

run: build-release
	@cd "$(RUN_DIR)" && $(SRC)/build/release/vninstal

build-debug: setup
	cmake -S $(SRC) -B $(SRC)/build/debug -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(SRC)/build/debug -j $(JOBS)

build-sanitize: setup
	cmake -S $(SRC) -B $(SRC)/build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVN_SANITIZE=ON >/dev/null
	cmake --build $(SRC)/build/sanitize -j $(JOBS)

test: build-debug build-sanitize
	cd $(SRC)/build/debug && ctest --output-on-failure --timeout 120 -j $(JOBS) </dev/null
	cd $(SRC)/build/sanitize && ctest --output-on-failure --timeout 120 -j $(JOBS) </dev/null

bench:
	@$(SRC)/scripts/setup bench
	cmake -S $(SRC) -B $(SRC)/build/bench -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON -DVN_TESTS=OFF >/dev/null
	cmake --build $(SRC)/build/bench -j $(JOBS)
	$(SRC)/build/bench/bench/render_bench

fuzz:
	@$(SRC)/scripts/setup fuzz
	CXX=clang++ cmake -S $(SRC) -B $(SRC)/build/fuzz -DCMAKE_BUILD_TYPE=Debug -DVN_FUZZ=ON -DVN_TESTS=OFF >/dev/null
	cmake --build $(SRC)/build/fuzz -j $(JOBS) --target key_decoder_fuzz
	$(SRC)/build/fuzz/fuzz/key_decoder_fuzz -max_total_time=60

format:
	clang-format -i $$(git -C $(SRC) ls-files '*.cpp' '*.h')

clean:
	rm -rf $(SRC)/build
