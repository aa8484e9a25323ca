"""quadstats.fit: the toolbox's quadstats_fit from Python. On the same data and options (so
the same node sets) every estimate agrees with the Octave fit to 1e-8 relative (octave-cli);
the default node sets are the toolbox's; missing observations are dropped and counted; the
same seed gives the same fit; every bad argument and option has its own message; Display."""

import numpy as np
import pytest

import octave_runner
import quadstats
from fit_cases import (ESTIMATES, REGISTERED, mean_curve, model_simulate, octave_simulate,
                       run_octave_fit, simulate, warp_error)
from quadstats._nodes import node_sets

DATA = simulate(7)
SMALL = dict(nodes=12, max_iter=12, breakpoints=6, knots=2)


def data_args(d):
    return d["T"], d["X"], d["NU"], d["J"]


def with_missing(d):
    T, X = d["T"].copy(), d["X"].copy()
    T[[3, 50, 51]] = np.nan
    X[[7, 400]] = np.nan
    return T, X, d["NU"], d["J"]


def explicit_sets():
    rng = np.random.default_rng(5)
    return (rng.standard_normal((3, 9)), rng.standard_normal((3, 9)))


# (id, data args, options)
PARITY = [
    ("defaults", data_args(DATA), {}),
    ("halton_full", data_args(DATA), SMALL),
    ("normal_nodes", data_args(DATA), dict(SMALL, node_set="normal", seed=4, max_iter=8)),
    ("explicit_nodes", data_args(DATA), dict(SMALL, node_set=explicit_sets(), nodes=None,
                                             max_iter=8)),
    ("reduced_only", data_args(DATA), dict(SMALL, amplitude=0, max_iter=20)),
    ("two_directions_irregular", data_args(simulate(8, irregular=True, NS=6)),
     dict(SMALL, amplitude=(2, 1), max_iter=10, reduced_iter=2)),
    ("missing_values", with_missing(DATA), dict(SMALL, max_iter=8, range=(-0.01, 1.01))),
    ("converges", data_args(DATA), dict(SMALL, tol=0.002, max_iter=60, reduced_iter=3)),
    ("ends_before_full_stage", data_args(DATA), dict(SMALL, max_iter=2)),
]


@pytest.fixture(scope="module")
def octave_fits():
    why = octave_runner.available()
    if why:
        pytest.skip(why)
    return {cid: run_octave_fit(*args, {k: v for k, v in opts.items() if v is not None})
            for cid, args, opts in PARITY}


def field(result, name):
    """A field of a result by its dotted name (em.M)."""
    for part in name.split("."):
        result = getattr(result, part)
    return result


def relative_difference(got, want):
    got = np.asarray(got, dtype=np.float64).ravel(order="F")
    want = np.asarray(want, dtype=np.float64).ravel(order="F")
    assert got.size == want.size
    assert np.array_equal(np.isnan(got), np.isnan(want))
    ok = ~np.isnan(want)
    if not ok.any():
        return 0.0
    scale = max(np.max(np.abs(want[ok])), np.finfo(float).tiny)
    return float(np.max(np.abs(got[ok] - want[ok])) / scale)


@pytest.mark.parametrize("cid,args,opts", PARITY, ids=[p[0] for p in PARITY])
def test_agrees_with_the_octave_fit(cid, args, opts, octave_fits, capsys):
    want = octave_fits[cid]
    got = quadstats.fit(*args, **opts)
    assert got.iterations == want["iterations"]
    assert got.converged == want["converged"]
    assert got.stage == want["stage"]
    assert got.missing == want["missing"]
    worst = {name: relative_difference(field(got, name), want[name]) for name in ESTIMATES}
    worst["Zu"] = relative_difference(got.settings.Zu, want["Zu"])
    worst["Zv"] = relative_difference(got.settings.Zv, want["Zv"])
    with capsys.disabled():
        print(f"\n[fit parity] {cid}: {got.iterations} iterations, largest relative difference "
              f"{max(worst.values()):.2e} ({max(worst, key=worst.get)})")
    for name, diff in worst.items():
        assert diff <= 1e-8, f"{cid}: {name} differs by {diff:.3g} relative"


def test_display_lines_are_the_octave_fits(capsys):
    """display="iter" and "final" write the toolbox's lines with the same numbers (the
    Python names of the options and of the function in the texts)."""
    why = octave_runner.available()
    if why:
        pytest.skip(why)
    for display in ("iter", "final"):
        opts = dict(SMALL, max_iter=6, display=display)
        want = run_octave_fit(*data_args(DATA), opts)["stdout"]
        capsys.readouterr()
        quadstats.fit(*data_args(DATA), **opts)
        got = capsys.readouterr().out
        for octave_name, python_name in (("MaxIter", "max_iter"), ("Tol", "tol"),
                                         ("quadstats_fit:", "quadstats.fit:")):
            want = want.replace(octave_name, python_name)
        assert got.splitlines() == [ln for ln in want.splitlines() if ln], display


def test_default_node_sets_are_the_toolboxs():
    """The Halton and normal sets of a seed against the toolbox's generator in octave-cli."""
    why = octave_runner.available()
    if why:
        pytest.skip(why)
    import subprocess
    import tempfile
    from pathlib import Path
    cases = [("halton", 5, 4, 40, 7), ("halton", 9, 2, 31, 0), ("normal", 3, 2, 10, 3),
             ("halton", 1, 1, 2, 2147483646 * 3 + 5)]
    with tempfile.TemporaryDirectory() as folder:
        calls = "; ".join(
            f"[a, b] = qs_fit_nodes('{k}', {ru}, {rv}, {nq}, {seed}); out{{end + 1}} = a; "
            f"out{{end + 1}} = b" for k, ru, rv, nq, seed in cases)
        out = Path(folder, "nodes.bin")
        private = octave_runner.REPOSITORY / "toolbox" / "private"
        subprocess.run([octave_runner.octave_cli(), "--norc", "--no-gui", "--quiet", "--eval",
                        f"addpath('{private}'); addpath('{octave_runner.HERE}'); out = {{}}; "
                        f"{calls}; qs_py_write_arrays('{out}', out);"],
                       capture_output=True, timeout=300)
        want = octave_runner._read_arrays(out)
    for i, (k, ru, rv, nq, seed) in enumerate(cases):
        Zu, Zv = node_sets(k, ru, rv, nq, seed)
        assert Zu.shape == (ru, nq) and Zv.shape == (rv, nq)
        # the same integers, permutations and uniforms; the quantile and the whitening round
        # differently in the last bits
        assert relative_difference(Zu, want[2 * i]) <= 1e-13, (k, seed)
        assert relative_difference(Zv, want[2 * i + 1]) <= 1e-13, (k, seed)


@pytest.mark.parametrize("kind", ["halton", "normal"])
def test_node_sets_are_centred_and_whitened(kind):
    Zu, Zv = node_sets(kind, 5, 3, 30, 11)
    for Z in (Zu, Zv):
        assert np.allclose(Z.mean(axis=1), 0.0, atol=1e-14)
        assert np.allclose(Z @ Z.T / Z.shape[1], np.eye(Z.shape[0]), atol=1e-13)
    a, b = node_sets(kind, 5, 3, 30, 12)
    assert not np.allclose(a, Zu)  # another seed, other nodes


def test_same_seed_same_fit_and_missing_values_are_dropped():
    a = quadstats.fit(*with_missing(DATA), **dict(SMALL, max_iter=4, range=(-0.01, 1.01)))
    b = quadstats.fit(*with_missing(DATA), **dict(SMALL, max_iter=4, range=(-0.01, 1.01)))
    for name in ESTIMATES:
        assert np.array_equal(field(a, name), field(b, name), equal_nan=True), name
    assert a.missing == 5 and a.NT == DATA["T"].size - 5
    assert np.isnan(a.TREG[[3, 7, 50, 51, 400]]).all() and np.isfinite(a.TREG).sum() == a.NT
    assert a.NU[0] == 40 - 2 and a.NU[1] == 40 - 2 and a.NU[10] == 40 - 1


def test_display(capsys):
    opts = dict(SMALL, max_iter=3)
    quadstats.fit(*data_args(DATA), **opts)
    assert capsys.readouterr().out == ""
    f = quadstats.fit(*data_args(DATA), **dict(opts, display="iter"))
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == f.iterations == 3
    assert lines[0].startswith("iter   1  reduced  log-likelihood ")
    assert "change          NaN" in lines[0]
    assert lines[-1].endswith("(not converged: the iteration limit max_iter = 3 was reached)")
    quadstats.fit(*data_args(DATA), **dict(opts, display="final"))
    out = capsys.readouterr().out.splitlines()
    assert len(out) == 1 and out[0].startswith("quadstats.fit: 3 iterations, log-likelihood ")


# The options of the Octave fit test's recovery cases.
QUIET = dict(range=(0.0, 1.0), knots=3, breakpoints=8)


@pytest.mark.parametrize("seed", [2, 6])
def test_the_fit_recovers_the_model(seed, capsys):
    """The Octave fit test's recovery cases with its tolerances: 15 subjects x 4 curves x 80
    observations, noise SD 0.05, the model's own warps and shifts; the data set of
    tests/octave/fit_simulate.m through octave-cli, or without it the same model drawn by
    NumPy. The noise SD within 0.01, the mean curve within 0.08 RMS, the warp error at most
    0.45 of no registration's, the registered curves closer to the true mean than 0.6 of the
    raw ones; for seed 2 the fitted data registered again give the fit's warps, and new
    curves from the fitted model are registered better than by none (0.5)."""
    d = octave_simulate(seed, 15, 4, 80, 0.05) or model_simulate(seed, 15, 4, 80, 0.05)
    f = quadstats.fit(d["T"], d["X"], d["NU"], d["J"], **QUIET)
    tg = np.linspace(0.0, 1.0, 201)
    mu_err = np.sqrt(np.mean((mean_curve(f.M, 8, 4, tg) - mean_curve(d["M"], 8, 4, tg)) ** 2))
    e = warp_error(f.THETA0, f.theta, d["THETA0"], d["theta"])
    e0 = warp_error(np.zeros(3), np.zeros_like(d["theta"]), d["THETA0"], d["theta"])
    raw = np.sqrt(np.mean((d["X"] - d["amp"] - mean_curve(d["M"], 8, 4, d["T"])) ** 2))
    registered = np.sqrt(np.mean((d["X"] - d["amp"] - mean_curve(d["M"], 8, 4, f.TREG)) ** 2))
    with capsys.disabled():
        print(f"\n[fit recovery] seed {seed}: SE {f.SE:.4f}, mean curve RMS error {mu_err:.4f}, "
              f"warp error {e / e0:.3f} of none; from the mean: raw {raw:.4f}, registered "
              f"{registered:.4f}")
    assert abs(f.SE - 0.05) <= 0.01
    assert mu_err <= 0.08
    assert e <= 0.45 * e0
    assert registered < 0.6 * raw
    if seed != 2:
        return
    reg = quadstats.register(f, d["T"], d["X"], d["NU"], d["J"])
    assert np.max(np.abs(reg.theta - f.theta)) <= 0.2 and reg.W.shape == (101, 60)
    truth = {"M": f.M, "THETA0": f.THETA0, "SigmaU": f.SigmaU, "SigmaV": f.SigmaV, "C": f.C,
             "D": f.D, "NK": 8, "OR": 4}
    fresh = model_simulate(99, 6, 3, 80, f.SE, truth)
    reg = quadstats.register(f, fresh["T"], fresh["X"], fresh["NU"], fresh["J"])
    e = warp_error(f.THETA0, reg.theta, f.THETA0, fresh["theta"])
    e0 = warp_error(f.THETA0, np.tile(f.THETA0, (18, 1)), f.THETA0, fresh["theta"])
    with capsys.disabled():
        print(f"[fit recovery] new curves: warp error {e / e0:.3f} of none")
    assert e <= 0.5 * e0
    assert np.all(np.abs(reg.W[0]) <= 1e-12) and np.all(np.abs(reg.W[-1] - 1) <= 1e-12)
    assert np.all(np.diff(reg.W, axis=0) >= 0)


def test_thousands_of_observations_per_subject_stay_finite():
    """3 subjects x 2 curves x 2500 observations (the natural scale underflows on them)."""
    d = model_simulate(3, 3, 2, 2500, 0.01)
    f = quadstats.fit(d["T"], d["X"], d["NU"], d["J"], **QUIET, max_iter=4, refine=2)
    for name in ESTIMATES:
        assert np.all(np.isfinite(field(f, name))), name
    assert np.all(np.isfinite(f.settings.Zu)) and np.all(np.isfinite(f.settings.Zv))


@pytest.mark.parametrize("case", [1, 4], ids=["full_model", "reduced_only"])
def test_register_agrees_with_the_octave_register(case, octave_fits):
    """quadstats.register of the fit on its own data against quadstats_register (the
    Octave fit and register of the same case)."""
    cid, args, opts = PARITY[case]
    want = run_octave_fit(*args, opts, register=True)
    f = quadstats.fit(*args, **opts)
    reg = quadstats.register(f, *args)
    for name in REGISTERED:
        diff = relative_difference(getattr(reg, name), want["reg." + name])
        assert diff <= 1e-8, f"register {cid}: {name} differs by {diff:.3g} relative"


# (id, arguments, exception, identifier, message)
REGISTER_BAD = [
    ("not_a_fit", lambda f: ({"M": 1},) + data_args(DATA), TypeError, "quadstats:register:fit",
     None),
    ("outside_the_range", lambda f: (f, np.where(np.arange(1200) == 5, 1.5, DATA["T"]))
     + data_args(DATA)[1:], ValueError,
     "quadstats:register:T", "T must lie in the fitted range [0, 1]; an observed time is 1.5."),
    ("NU_sum", lambda f: (f, DATA["T"], DATA["X"], DATA["NU"][1:], DATA["J"]), ValueError,
     "quadstats:register:NU", None),
]


@pytest.mark.parametrize("cid,make,exc,ident,message", REGISTER_BAD,
                         ids=[b[0] for b in REGISTER_BAD])
def test_register_bad_arguments(cid, make, exc, ident, message):
    f = quadstats.fit(*data_args(DATA), **dict(SMALL, max_iter=3, refine=1))
    with pytest.raises(exc) as info:
        quadstats.register(*make(f))
    assert info.value.identifier == ident
    if message is not None:
        assert str(info.value) == message


# (id, call arguments as changes of (T, X, NU, J) and options, exception, identifier, message)
BAD = [
    ("T_matrix", {"T": np.zeros((3, 4))}, {}, TypeError, "quadstats:fit:T",
     "T must be a real numeric vector of times; it is a 3x4 float64 array."),
    ("X_length", {"X": np.zeros(5)}, {}, ValueError, "quadstats:fit:X",
     "X must hold numel(T) = 1200 values; it holds 5."),
    ("X_text", {"X": "abc"}, {}, TypeError, "quadstats:fit:X", None),
    ("T_infinite", {"T": np.where(np.arange(1200) == 4, np.inf, DATA["T"])}, {}, ValueError,
     "quadstats:fit:T", "T(5) is infinite; times must be finite (NaN marks a missing value)."),
    ("X_infinite", {"X": np.where(np.arange(1200) == 0, -np.inf, DATA["X"])}, {}, ValueError,
     "quadstats:fit:X", "X(1) is infinite; values must be finite (NaN marks a missing value)."),
    ("NU_fraction", {"NU": np.where(np.arange(30) == 2, 39.5, DATA["NU"])}, {}, ValueError,
     "quadstats:fit:NU", "NU must hold whole counts >= 0; NU(3) is 39.5."),
    ("NU_sum", {"NU": DATA["NU"][:-1]}, {}, ValueError, "quadstats:fit:NU",
     "NU must add up to numel(T) = 1200; it adds up to 1160."),
    ("J_sum", {"J": DATA["J"][:-1]}, {}, ValueError, "quadstats:fit:J",
     "J must add up to numel(NU) = 30; it adds up to 27."),
    ("J_matrix", {"J": np.ones((2, 2))}, {}, TypeError, "quadstats:fit:J", None),
    ("breakpoints", {}, {"breakpoints": 2.5}, ValueError, "quadstats:fit:Breakpoints",
     "Option breakpoints must be a whole number >= 0 (the number of interior breakpoints of "
     "the mean-curve spline); it is 2.5."),
    ("order", {}, {"order": 0}, ValueError, "quadstats:fit:Order", None),
    ("knots", {}, {"knots": "3"}, ValueError, "quadstats:fit:Knots", None),
    ("amplitude", {}, {"amplitude": (1, 2, 3)}, ValueError, "quadstats:fit:Amplitude", None),
    ("range_order", {}, {"range": (1.0, 0.0)}, ValueError, "quadstats:fit:Range",
     "Option range must be [lo, hi], finite with lo < hi; it is (1.0, 0.0)."),
    ("range_short", {}, {"range": (0.1, 1.0)}, ValueError, "quadstats:fit:Range",
     "Option range [0.1, 1] must hold every time of T; an observed time is 0."),
    ("nodes_few", {}, {"nodes": 3}, ValueError, "quadstats:fit:Nodes", None),
    ("node_set_name", {}, {"node_set": "sobol"}, ValueError, "quadstats:fit:NodeSet", None),
    ("node_set_shape", {}, {"node_set": (np.zeros((4, 5)), np.zeros((3, 5)))}, ValueError,
     "quadstats:fit:NodeSet", None),
    ("seed", {}, {"seed": -1}, ValueError, "quadstats:fit:Seed",
     "Option seed must be a whole number >= 0; it is -1."),
    ("max_iter", {}, {"max_iter": 0}, ValueError, "quadstats:fit:MaxIter", None),
    ("reduced_iter", {}, {"reduced_iter": -1}, ValueError, "quadstats:fit:ReducedIter", None),
    ("tol", {}, {"tol": float("nan")}, ValueError, "quadstats:fit:Tol", None),
    ("display", {}, {"display": "verbose"}, ValueError, "quadstats:fit:Display",
     "Option display must be 'off', 'iter' or 'final'; it is 'verbose'."),
    ("too_few", {"T": DATA["T"][:10], "X": DATA["X"][:10], "NU": [10.0], "J": [1.0]},
     {"breakpoints": 10}, ValueError, "quadstats:fit:tooFewObservations",
     "The fit needs at least breakpoints + order = 14 observed values (one per spline "
     "coefficient); the data hold 10."),
]


@pytest.mark.parametrize("cid,changes,opts,exc,ident,message", BAD, ids=[b[0] for b in BAD])
def test_bad_arguments_and_options(cid, changes, opts, exc, ident, message):
    args = dict(zip(("T", "X", "NU", "J"), data_args(DATA)))
    args.update(changes)
    with pytest.raises(exc) as info:
        quadstats.fit(args["T"], args["X"], args["NU"], args["J"], **dict(SMALL, **opts))
    assert info.value.identifier == ident
    if message is not None:
        assert str(info.value) == message
