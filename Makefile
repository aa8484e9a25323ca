# quadstats: the extension modules, their tests and their tools. Each kind of build has a folder
# of its own, so switching between targets rebuilds nothing that did not change:
#   make          the modules for GNU Octave (and their help files) in build/mex/
#   make demo     the modules, then the demo (examples/demo.m)
#   make test     every test in build-test/ (warnings are errors), the Python tests, make asan
#   make asan     the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/
#   make tsan     the threading primitives' and the engine's thread tests (both scales) under
#                 ThreadSanitizer, build-tsan/
#   make bench    the benchmark, build-bench/
#   make bench-fit  both simulated data sets of the fit benchmark through quadstats_fit, one core
#   make python   the Python package, installed into build/venv
#   make bench-python  one call from Python against C++ and Octave on the medium shape
# Each target first installs the Debian packages it needs (scripts/install-deps.sh).
BUILD_DIR ?= build
TEST_DIR  ?= build-test
ASAN_DIR  ?= build-asan
TSAN_DIR  ?= build-tsan
BENCH_DIR ?= build-bench
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=
# Debian's interpreter (its python3-numpy and friends); the venv sees its packages.
PYTHON    ?= $(firstword $(wildcard /usr/bin/python3) python3)
VENV      ?= $(BUILD_DIR)/venv

.PHONY: all modules deps test unit asan tsan bench bench-fit bench-python clean python pytest

all: modules

# The modules only: Octave's development files and a compiler; no test framework.
modules:
	@scripts/install-deps.sh modules
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_MEX=ON -DQS_BUILD_TESTS=OFF \
	  -DQS_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every package of every target.
deps:
	@scripts/install-deps.sh all

unit:
	@scripts/install-deps.sh test
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_MEX=ON -DQS_BUILD_TESTS=ON \
	  -DQS_BUILD_PYTHON=ON -DQS_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

asan:
	@scripts/install-deps.sh test
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=ON -DQS_WERROR=ON \
	  -DQS_BUILD_MEX=OFF -DQS_BUILD_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# The tests of the threading primitives and the engine's thread tests, under ThreadSanitizer
# (a report fails the test).
TSAN_TESTS = ChunkTree|CallTeam|BuildOnce|GroupBuilding|ThreadCount|CgroupQuota|EngineThreads|LogThreads
tsan:
	@scripts/install-deps.sh test
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_TSAN=ON -DQS_WERROR=ON \
	  -DQS_BUILD_MEX=OFF -DQS_BUILD_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target concurrency_test thread_count_test engine_test log_core_test likelihood_kernel_test
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

test:
	$(MAKE) unit
	$(MAKE) pytest BUILD_DIR=$(TEST_DIR)
	$(MAKE) asan

BENCH_CONFIGURE = cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_MEX=OFF \
  -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=ON $(CMAKE_FLAGS)

bench:
	@scripts/install-deps.sh bench
	$(BENCH_CONFIGURE)
	cmake --build $(BENCH_DIR) -j $(JOBS) --target quadstats_bench
	$(BENCH_DIR)/bench/quadstats_bench

# The fit benchmark (bench/fit/): Octave and the modules, as the demo needs them.
bench-fit: modules
	@scripts/install-deps.sh demo
	scripts/bench-fit.sh

# One E-step from Python against the engine called directly and the Octave module (medium shape).
bench-python: modules python
	@scripts/install-deps.sh bench
	$(BENCH_CONFIGURE)
	cmake --build $(BENCH_DIR) -j $(JOBS) --target bench_problem_dump
	$(VENV)/bin/python bench/python_overhead.py --dump $(BENCH_DIR)/bench/bench_problem_dump \
	  --mex $(BUILD_DIR)/mex

# The package quadstats (python/) into $(VENV), offline: setup.py builds the extension with
# CMake in $(BUILD_DIR)/python-ext.
python:
	@scripts/install-deps.sh python
	$(PYTHON) -m venv --system-site-packages $(VENV)
	QS_CMAKE_BUILD_DIR=$(abspath $(BUILD_DIR))/python-ext QS_JOBS=$(JOBS) \
	  $(VENV)/bin/python -m pip install -q --no-build-isolation --no-index ./python

# The Python tests against the installed package; oracles: the Octave modules and the test-only
# extension of $(BUILD_DIR) (make test runs it with BUILD_DIR=$(TEST_DIR), after make unit).
pytest: python
	@scripts/install-deps.sh test
	QS_MEX_DIR=$(abspath $(BUILD_DIR))/mex QS_PY_TEST_EXT_DIR=$(abspath $(BUILD_DIR))/tests/python \
	  $(VENV)/bin/python -m pytest -q tests/python

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR) $(ASAN_DIR) $(TSAN_DIR) $(BENCH_DIR)

# Tools of their own scripts.
.PHONY: fuzz fuzz-short demo package
fuzz:
	@scripts/install-deps.sh fuzz
	scripts/fuzz.sh 180

fuzz-short:
	@scripts/install-deps.sh fuzz
	scripts/fuzz.sh 45

demo: modules
	@scripts/install-deps.sh demo
	scripts/demo.sh

package:
	scripts/package.sh
