"""quadstats.warp: the warping module's computation from Python. Bit for bit the Octave module
quadstats_warp_mex on seeded cases, errors with the same identifiers and messages; the
registered times are those the reduced module uses (its SBB and SBX are sums of the spline
basis at them, read back as CT with C = I at those times); closed forms (identity for
THETA = THETA0, both ends fixed, monotone, the registered time the first grid point at or
above the time, NaN outside the range, a linear spline's mean curve)."""

import numpy as np
import pytest

import octave_runner
import quadstats

GRID_STEP = 1.0 / 499.0


def draw(seed, *, NCV=4, NTH=3, max_obs=30, spline=False, NK=5, OR=4, KC=1, KD=2):
    """Curves of 0..max_obs times on a random range (some just outside it), warping
    parameters near THETA0; with `spline` a random spline and amplitude directions."""
    rng = np.random.default_rng(seed)
    lo = -2.0 + 4.0 * rng.uniform()
    hi = lo + 0.5 + 5.0 * rng.uniform()
    NU = rng.integers(0, max_obs + 1, size=NCV).astype(float)
    NT = int(NU.sum())
    T = lo - 0.02 * (hi - lo) + 1.04 * (hi - lo) * rng.uniform(size=NT)
    THETA0 = 0.3 * rng.standard_normal(NTH)
    THETA = THETA0 + 0.5 * rng.standard_normal((NCV, NTH))
    args = [T, [lo, hi], THETA0, THETA, NU + 0.5 * rng.uniform(size=NCV)]
    if spline:
        NM = NK + OR
        args += [NK, OR, rng.standard_normal(NM), rng.standard_normal((NM, KC)),
                 rng.standard_normal((NM, KD))]
    return args


def module_inputs(args):
    """The module's inputs: arrays 2-D (a 1-D array a column), nk and order as vectors."""
    out = []
    for i, a in enumerate(args):
        if i in (5, 6):
            out.append(np.zeros((1, int(a))))
            continue
        a = np.asarray(a, dtype=np.float64)
        out.append(a.reshape(1, 1) if a.ndim == 0 else a.reshape(-1, 1) if a.ndim == 1 else a)
    return out


def with_arg(args, i, value):
    a = list(args)
    a[i] = value
    return a


BASE = draw(11, spline=True)
# (id, arguments, identifier suffix, message)
BAD = [
    ("T_matrix", with_arg(BASE, 0, np.zeros((2, 3))), "inputNotVector",
     "Input T must be a vector."),
    ("RNG_three", with_arg(BASE, 1, [0.0, 1.0, 2.0]), "lengthMismatch", "Length(RNG) must be 2."),
    ("THETA0_matrix", with_arg(BASE, 2, np.zeros((2, 2))), "inputNotVector",
     "Input THETA0 must be a vector."),
    ("NU_matrix", with_arg(BASE, 4, np.zeros((2, 2))), "inputNotVector",
     "Input NU must be a vector."),
    ("THETA_transposed", with_arg(BASE, 3, np.asarray(BASE[3]).T), "thetaSize",
     "Input THETA must be length(NU) x length(THETA0)."),
    ("M_short", with_arg(BASE, 7, BASE[7][:-1]), "inconsistent",
     "Inputs M, NK and OR inconsistent."),
    ("C_rows", with_arg(BASE, 8, np.zeros((3, 1))), "rows", "#Rows(C) must equal length(M)."),
    ("D_rows", with_arg(BASE, 9, np.zeros((3, 2))), "rows", "#Rows(D) must equal length(M)."),
    ("T_times_THETA0", [np.zeros(46341), [0.0, 1.0], np.zeros(46340), np.zeros((0, 46340)),
                        np.zeros(0)], "tooLarge",
     "Input sizes too large: length(T) x (length(THETA0) + 2) must not exceed 2147483647."),
    ("T_times_C", [np.zeros(46341), [0.0, 1.0], np.zeros(0), np.zeros((1, 0)), [46341.0], 0, 1,
                   [1.0], np.zeros((1, 46341)), np.zeros((1, 0))], "tooLarge",
     "Input sizes too large: length(T) x #Columns(C) must not exceed 2147483647."),
    ("range_reversed", with_arg(BASE, 1, [1.0, 0.0]), "range",
     "Input RNG must hold finite values with RNG(1) < RNG(2)."),
    ("range_infinite", with_arg(BASE, 1, [0.0, np.inf]), "range",
     "Input RNG must hold finite values with RNG(1) < RNG(2)."),
    ("NU_negative", with_arg(BASE, 4, -np.ones(4)), "badCount",
     "Input NU must hold finite counts from 0 to 2147483647."),
    ("NU_sum", with_arg(BASE, 4, np.asarray(BASE[4]) + 1), "observationCount",
     "Observation counts in NU must add up to length(T)."),
    ("THETA_row_out_of_range", with_arg(BASE, 3, np.asarray(BASE[3]) + [[0], [0], [900], [0]]),
     "knots", "Row 3 of THETA gives knots outside the range RNG."),
    ("THETA0_out_of_range", with_arg(BASE, 2, np.asarray(BASE[2]) + 900), "knots",
     "Input THETA0 gives knots outside the range RNG."),
]

CASES = [
    ("small", draw(1)),
    ("spline", draw(2, spline=True)),
    ("no_warping", draw(3, NTH=0, spline=True)),
    ("one_knot", draw(4, NTH=1)),
    ("many_knots", draw(5, NTH=6, spline=True, KC=0, KD=0)),
    ("no_curves", draw(6, NCV=0)),
    ("constant_spline", draw(7, spline=True, NK=0, OR=1)),
    ("identity", (lambda a: with_arg(a, 3, np.tile(a[2], (4, 1))))(draw(8))),
    ("nan_time", (lambda a: with_arg(a, 0, np.where(np.arange(len(a[0])) == 2, np.nan,
                                                      a[0])))(draw(9, spline=True))),
]


@pytest.fixture(scope="module")
def octave_results():
    why = octave_runner.available()
    if why:
        pytest.skip(why)
    if not octave_runner.has_module("quadstats_warp_mex"):
        pytest.skip("quadstats_warp_mex is not built")
    calls = [(cid, args) for cid, args in CASES] + [(cid, args) for cid, args, *_ in BAD]
    results = octave_runner.run([("quadstats_warp_mex", module_inputs(a)) for _, a in calls])
    return {cid: r for (cid, _), r in zip(calls, results)}


@pytest.mark.parametrize("cid,args", CASES, ids=[c[0] for c in CASES])
def test_agrees_with_the_octave_module(cid, args, octave_results):
    want = octave_results[cid]
    assert want.error is None, want.error
    got = quadstats.warp(*args)
    assert len(got) == len(want.outputs)
    for name, g, w in zip(got._fields, got, want.outputs):
        g = np.asarray(g)
        w = w.reshape(g.shape, order="F")
        same = (g == w) | (np.isnan(g) & np.isnan(w))
        assert same.all(), f"{cid}: {name} differs"


@pytest.mark.parametrize("cid,args,ident,message", BAD, ids=[b[0] for b in BAD])
def test_errors(cid, args, ident, message, octave_results):
    with pytest.raises(ValueError) as info:
        quadstats.warp(*args)
    assert str(info.value) == message
    assert info.value.identifier == "quadstats_warp:" + ident
    assert octave_results[cid].error == ("quadstats_warp:" + ident,
                                         "quadstats_warp_mex: " + message)


@pytest.mark.parametrize("cid,args,ident,message", BAD, ids=[b[0] for b in BAD])
def test_errors_without_octave(cid, args, ident, message):
    with pytest.raises(ValueError) as info:
        quadstats.warp(*args)
    assert str(info.value) == message
    assert info.value.identifier == "quadstats_warp:" + ident


def test_a_rejected_row_is_named():
    args = with_arg(BASE, 3, np.asarray(BASE[3]) + [[0], [0], [900], [0]])
    with pytest.raises(quadstats.KnotSequenceRejected) as info:
        quadstats.warp(*args[:5])
    assert (info.value.curve, info.value.mean, info.value.check) == (3, False, "out_of_range")
    with pytest.raises(quadstats.KnotSequenceRejected) as info:
        quadstats.warp(*with_arg(BASE, 2, np.asarray(BASE[2]) + 900)[:5])
    assert (info.value.curve, info.value.mean) == (0, True)


@pytest.mark.parametrize("value,exc", [(None, TypeError), (np.zeros(4), ValueError),
                                       (np.zeros((4, 3), dtype=complex), TypeError)],
                         ids=["None", "1-D", "complex"])
def test_theta_must_be_a_real_matrix(value, exc):
    with pytest.raises(exc) as info:
        quadstats.warp(*with_arg(BASE[:5], 3, value))
    assert info.value.argument == "THETA"
    assert info.value.identifier.startswith("quadstats_warp:")


def test_spline_inputs_all_or_none():
    with pytest.raises(TypeError) as info:
        quadstats.warp(*BASE[:5], nk=3, order=4)
    assert info.value.argument == "M"
    r = quadstats.warp(*BASE[:7], BASE[7])  # C and D default to no directions
    assert r.CT.shape == (len(BASE[0]), 0) and r.DT.shape == (len(BASE[0]), 0)
    assert np.array_equal(r.MU, quadstats.warp(*BASE).MU)


def test_registered_times_are_those_of_the_reduced_module():
    """One node pair (U = THETA - THETA0, V = 0): every observation is registered at that
    pair's warping, so SBB = B' B and SBX = B' X with B the basis at the registered times."""
    rng = np.random.default_rng(21)
    lo, hi, nk, order = -1.0, 3.0, 6, 4
    NM = nk + order
    for trial in range(10):
        NTH = 1 + trial % 4
        THETA0 = 0.3 * rng.standard_normal(NTH)
        THETA = THETA0 + 0.6 * rng.standard_normal((1, NTH))
        n = 50
        T = np.concatenate([lo + (hi - lo) * rng.uniform(size=n - 2), [lo, hi]])
        X = rng.standard_normal(n)
        r = quadstats.reduced(T, X, [lo, hi], nk, order, (THETA - THETA0).T, np.zeros((NTH, 1)),
                              THETA0, np.zeros(NM), 1.0, [n], [1])
        treg = quadstats.warp(T, [lo, hi], THETA0, THETA, [n]).TREG
        B = quadstats.warp(treg, [lo, hi], [], np.zeros((1, 0)), [n], nk, order, np.zeros(NM),
                           np.eye(NM)).CT  # the basis at the registered times
        assert np.allclose(r.SBB, B.T @ B, rtol=1e-12, atol=1e-12), trial
        assert np.allclose(r.SBX, B.T @ X, rtol=1e-12, atol=1e-12), trial


def test_closed_forms():
    lo, hi = 0.0, 2.0
    t = np.linspace(lo, hi, 801)
    THETA0 = np.array([0.2, -0.1, 0.4])
    ident = quadstats.warp(t, [lo, hi], THETA0, THETA0[np.newaxis, :], [801])
    assert np.max(np.abs(ident.W - t)) <= 1e-14
    grid = lo + (hi - lo) * GRID_STEP * np.arange(500)
    first = np.array([grid[np.argmax(grid >= s - 1e-13)] for s in t])
    assert np.max(np.abs(ident.TREG - first)) <= 1e-12
    THETA = THETA0 + np.array([[0.9, -1.2, 0.7], [-0.5, 0.3, 1.5]])
    r = quadstats.warp(np.concatenate([t, t]), [lo, hi], THETA0, THETA, [801, 801])
    for c in range(2):
        w, treg = r.W[801 * c:801 * (c + 1)], r.TREG[801 * c:801 * (c + 1)]
        assert w[0] == lo and abs(w[-1] - hi) <= 1e-13
        assert np.all(np.diff(w) >= 0) and np.all(np.diff(treg) >= 0)
        assert np.max(np.abs(w - t)) > 0.05
        assert np.min(np.abs(treg[:, np.newaxis] - grid), axis=1).max() <= 1e-12
    outside = quadstats.warp([lo - 0.1, hi + 0.1], [lo, hi], THETA0, THETA[:1], [2])
    assert np.isnan(outside.W).all()
    assert outside.TREG.tolist() == [lo, hi]
    NK = 3
    brk = lo + (hi - lo) * np.arange(NK + 2) / (NK + 1)
    s = quadstats.warp(t, [lo, hi], [], np.zeros((1, 0)), [801], NK, 2, 1 + 2 * brk,
                       np.eye(NK + 2), np.zeros((NK + 2, 0)))
    assert np.max(np.abs(s.MU - (1 + 2 * t))) <= 1e-13
    assert np.max(np.abs(s.CT.sum(axis=1) - 1)) <= 1e-14


def test_inputs_are_never_written():
    args = [np.asfortranarray(np.atleast_1d(np.asarray(a, float))) if i not in (5, 6) else a
            for i, a in enumerate(BASE)]
    before = [a.copy() if isinstance(a, np.ndarray) else a for a in args]
    quadstats.warp(*args)
    for a, b in zip(args, before):
        if isinstance(a, np.ndarray):
            assert a.tobytes() == b.tobytes()
