# quadstats: the two extension modules, their tests and their tools.
#   make          build both modules for GNU Octave into build/mex/
#   make test     install what is missing, build, run every test (also the sanitizer build)
#   make asan     the same unit tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   make bench    build and run the benchmark
#   make python   build the Python package and install it into build/venv
#   make bench-python  one call from Python against C++ and Octave on the medium shape
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=
# Warnings are errors in the test builds (make test sets WERROR=ON).
WERROR    ?= OFF
# The Python extensions in $(BUILD_DIR) too (make test: the test-only one for tests/python).
PYEXT     ?= OFF
# Debian's interpreter (its python3-numpy and friends); the venv sees its packages.
PYTHON    ?= $(firstword $(wildcard /usr/bin/python3) python3)
VENV      ?= $(BUILD_DIR)/venv

.PHONY: all deps configure build test unit asan bench bench-python clean python pytest

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DQS_WERROR=$(WERROR) \
	  -DQS_BUILD_PYTHON=$(PYEXT) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

unit: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=ON -DQS_WERROR=ON -DQS_BUILD_MEX=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

test:
	$(MAKE) unit WERROR=ON PYEXT=ON
	$(MAKE) pytest
	$(MAKE) asan

bench: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quadstats_bench
	$(BUILD_DIR)/bench/quadstats_bench

# One E-step from Python against the engine called directly and the Octave module (medium shape).
bench-python: python
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DQS_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench_problem_dump quadstats_mex
	$(VENV)/bin/python bench/python_overhead.py --dump $(BUILD_DIR)/bench/bench_problem_dump \
	  --mex $(BUILD_DIR)/mex

# The package quadstats (python/) into $(VENV), offline: setup.py builds the extension with
# CMake in $(BUILD_DIR)/python-ext.
python: deps
	$(PYTHON) -m venv --system-site-packages $(VENV)
	QS_CMAKE_BUILD_DIR=$(abspath $(BUILD_DIR))/python-ext QS_JOBS=$(JOBS) \
	  $(VENV)/bin/python -m pip install -q --no-build-isolation --no-index ./python

# The Python tests against the installed package; oracles: the Octave modules and the test-only
# extension of $(BUILD_DIR) (built by make unit PYEXT=ON, as make test does).
pytest: python
	QS_MEX_DIR=$(abspath $(BUILD_DIR))/mex QS_PY_TEST_EXT_DIR=$(abspath $(BUILD_DIR))/tests/python \
	  $(VENV)/bin/python -m pytest -q tests/python

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)

# Tools of their own scripts.
.PHONY: fuzz fuzz-short demo package
fuzz: deps
	scripts/fuzz.sh 180

fuzz-short: deps
	scripts/fuzz.sh 45

demo: build
	scripts/demo.sh

package: deps
	scripts/package.sh
