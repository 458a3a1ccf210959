# Two set-up commands on a fresh machine:
#   make demo   builds choicefit, estimates the TravelMode logit shipped in examples/ and
#               writes its results page examples/travelmode/travelmode.html
#   make test   builds and runs the whole test suite and the Python package's tests, then
#               again under the sanitizers
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build configure program demo install test check python-test sanitize tsan bench fuzz clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the program: the tests and benchmarks are built by `make test` and bench/run.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target choicefit

demo: program
	cd examples/travelmode && ../../$(BUILD)/src/choicefit --html travelmode.html < mnl.in
	@echo "The results page: examples/travelmode/travelmode.html (open it in any web browser)" >&2

# Installs the program as $(PREFIX)/bin/choicefit.
PREFIX ?= /usr/local
install: program
	cmake --install $(BUILD) --prefix $(PREFIX)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCHOICEFIT_SANITIZE=ON -DCHOICEFIT_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The threaded passes under ThreadSanitizer: the block runner and whole runs with
# several thread counts.
TSAN_BUILD ?= build-tsan
tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHOICEFIT_TSAN=ON -DCHOICEFIT_BENCH=OFF -DCHOICEFIT_BENCH_TOOLS=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target choicefit common_tests model_tests likelihood_tests analysis_tests e2e_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R 'BlockRunner|BlockSums|SharedBlocks|ThreadCount|DataPassInParts|ScratchFileReads|RanksSharing|InterruptedRun|SideFiles|StagedFile'

# The Python package's tests (python/tests), with Debian's Python and its pandas and
# pytest, on the program just built.
PYTHON ?= /usr/bin/python3
python-test: program
	cd python && CHOICEFIT=$(CURDIR)/$(BUILD)/src/choicefit PYTHONDONTWRITEBYTECODE=1 $(PYTHON) -m pytest -q -p no:cacheprovider

test: check python-test sanitize tsan

# Fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers):
# each runs FUZZ_SECONDS seconds from its seed corpus; any finding fails.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD)
