"""Shared fixtures of the Python tests.

The package under test is the installed quadstats (make python). Oracles: the Octave modules
(octave_runner.py; QS_MEX_DIR) and the test-only extension _quadstats_reference with the
straightforward passes (built in the test build's tests/python; QS_PY_TEST_EXT_DIR).
"""

import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
if os.environ.get("QS_PY_TEST_EXT_DIR"):
    sys.path.insert(0, os.environ["QS_PY_TEST_EXT_DIR"])

import octave_runner  # noqa: E402


@pytest.fixture(scope="session")
def reference():
    """The straightforward passes (module _quadstats_reference)."""
    try:
        import _quadstats_reference
    except ImportError:
        pytest.skip("no _quadstats_reference (set QS_PY_TEST_EXT_DIR to the test build's "
                    "tests/python)")
    return _quadstats_reference


def octave_missing():
    return octave_runner.available()
