"""Comparisons of call results, output by output, naming the output that differs."""

import numpy as np


def _as_array(value):
    return np.atleast_1d(np.asarray(value, dtype=np.float64))


def assert_identical(result, outputs, label):
    """Every field of the named tuple `result` equals outputs[i] bit for bit (NaN where it is
    NaN); outputs may carry the module's shapes (SBX as NM x 1, trailing 1s dropped)."""
    assert len(result) == len(outputs), label
    for name, got, want in zip(result._fields, result, outputs):
        got, want = _as_array(got), _as_array(want)
        assert got.size == want.size, f"{label}: {name} has {got.size} values, expected {want.size}"
        want = want.reshape(got.shape, order="F")
        same = (got == want) | (np.isnan(got) & np.isnan(want))
        assert same.all(), (f"{label}: {name} differs at {np.argwhere(~same)[:3].tolist()}: "
                            f"{got[~same][:3]} vs {want[~same][:3]}")


def assert_close(result, outputs, label, tol=1e-10):
    """Every field within tol times that output's largest finite magnitude in `outputs`, NaN
    and infinities exactly where `outputs` has them, and the same shapes."""
    assert len(result) == len(outputs), label
    for name, got, want in zip(result._fields, result, outputs):
        got, want = _as_array(got), _as_array(want)
        assert got.shape == want.shape, f"{label}: {name} shape {got.shape} vs {want.shape}"
        nan = np.isnan(want)
        assert (np.isnan(got) == nan).all(), f"{label}: {name} NaN pattern differs"
        inf = np.isinf(want)
        assert (got[inf] == want[inf]).all(), f"{label}: {name} infinities differ"
        ok = ~(nan | inf)
        finite = want[ok]
        scale = np.max(np.abs(finite)) if finite.size else 0.0
        err = np.max(np.abs(got[ok] - finite)) if finite.size else 0.0
        assert err <= tol * max(scale, np.finfo(float).tiny), (
            f"{label}: {name} off by {err:.3g} (largest magnitude {scale:.3g})")
