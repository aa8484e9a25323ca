"""Every output of quadstats.full and quadstats.reduced, on both scales, against the Octave
modules (bit for bit: the same engine behind another host; errors with the same identifier
and message; the same console lines) and against the straightforward passes (to rounding).
"""

import numpy as np
import pytest

import octave_runner
import quadstats
from cases import draw_case, engine_arrays, with_args, worked_example
from compare import assert_close, assert_identical


def _rejected_pair(full):
    c = draw_case(41, full=full, NS=4, max_curves=3)
    U = c["args"][5].copy()
    U[0, 1] = 800.0  # the knots of every pair (2, b) fall on lo
    assert int(np.sum(np.trunc(c["args"][-1]))) > 1  # curves are visited
    return with_args(c, U=U)


def _rejected_mean(full):
    c = draw_case(42, full=full, max_curves=3)
    THETA0 = c["args"][7].copy()
    THETA0[0] = 800.0
    assert int(np.sum(np.trunc(c["args"][-1]))) > 0
    return with_args(c, THETA0=THETA0)


def _no_nodes(full):
    c = draw_case(43, full=full, NQ=0)
    return c


def _nan_observation(full):
    c = draw_case(44, full=full, NS=3, max_curves=3, max_obs=6)
    X = c["args"][1].copy()
    X[0] = np.nan
    return with_args(c, X=X)


# (id, maker(full) -> case). Each runs for both models.
SHAPES = [
    ("worked_example", worked_example),
    ("small_seed1", lambda full: draw_case(1, full=full)),
    ("small_seed2", lambda full: draw_case(2, full=full, NQ=4, NTH=1)),
    ("small_seed3", lambda full: draw_case(3, full=full, NS=5, NK=5, OR=3)),
    ("wide_nodes_unvisited_curves",
     lambda full: draw_case(4, full=full, extra_ru=2, extra_rv=1, extra_vcols=2, unvisited=2)),
    ("amplitude_2_3", lambda full: draw_case(5, full=full, KC=2, KD=3, NQ=4)),
    ("no_warping", lambda full: draw_case(6, full=full, NTH=0)),
    ("one_node", lambda full: draw_case(7, full=full, NQ=1)),
    ("no_nodes", _no_nodes),
    ("empty_data", lambda full: draw_case(8, full=full, NS=0)),
    ("no_curves", lambda full: draw_case(9, full=full, max_curves=0)),
    ("curves_without_observations", lambda full: draw_case(10, full=full, max_obs=1)),
    ("constant_spline_no_breakpoints", lambda full: draw_case(11, full=full, NK=0, OR=1)),
    ("integer_counts", lambda full: draw_case(12, full=full, fractional=False)),
    ("many_observations", lambda full: draw_case(13, full=full, NS=4, max_obs=40, SE=1.5)),
    ("nan_observation", _nan_observation),
    ("rejected_pair", _rejected_pair),
    ("rejected_mean_knots", _rejected_mean),
]

CASES = [(f"{name}-{'full' if full else 'reduced'}", make(full))
         for name, make in SHAPES for full in (True, False)]
# The Octave log-scale modules join the comparison once they are built.
SCALES = [False, True] if octave_runner.has_module("quadstats_log_mex") else [False]
CALLS = [(cid, case, log) for cid, case in CASES for log in SCALES]


def module_name(case, log):
    return ("quadstats" if case["full"] else "quadstats0") + ("_log" if log else "") + "_mex"


def call(case, log, console=False):
    f = quadstats.full if case["full"] else quadstats.reduced
    return f(*case["args"], log=log, console=console)


def outcome(case, log, console=False):
    """(result, None) or (None, exception) of the Python call."""
    try:
        return call(case, log, console), None
    except ValueError as err:
        return None, err


@pytest.fixture(scope="module")
def octave_results():
    why = octave_runner.available()
    if why:
        pytest.skip(why)
    batch = [(module_name(case, log), octave_runner.module_inputs(case["full"], case["args"]))
             for _, case, log in CALLS]
    return dict(zip([(cid, log) for cid, _, log in CALLS], octave_runner.run(batch)))


@pytest.mark.parametrize("cid,case,log", CALLS,
                         ids=[f"{cid}-{'log' if log else 'natural'}" for cid, _, log in CALLS])
def test_agrees_with_the_octave_module(cid, case, log, octave_results, capfd):
    want = octave_results[(cid, log)]
    capfd.readouterr()
    got, err = outcome(case, log, console=not log)
    console = capfd.readouterr().out
    if want.error is not None:
        assert got is None, f"{cid}: Octave failed with {want.error}, Python returned"
        assert err.identifier == want.error[0]
        assert want.error[1] == f"{module_name(case, log)}: {err}"
    else:
        assert err is None, f"{cid}: Python raised {err!r}"
        assert_identical(got, want.outputs, cid)
    assert console == want.console, f"{cid}: console lines differ"


@pytest.mark.parametrize("cid,case", CASES, ids=[cid for cid, _ in CASES])
def test_agrees_with_the_straightforward_passes(cid, case, reference, capfd):
    ref_call = reference.full if case["full"] else reference.reduced
    capfd.readouterr()
    flag, ref_outputs = ref_call(*engine_arrays(case))
    ref_console = capfd.readouterr().out
    got, err = outcome(case, False, console=True)
    console = capfd.readouterr().out
    assert console == ref_console, f"{cid}: console lines differ"
    if flag == 1:
        assert isinstance(err, quadstats.KnotSequenceRejected), f"{cid}: expected a rejection"
        assert str(err) == ("QUADSTATS" if case["full"] else "QUADSTATS0") + \
            " is returning an error flag."
        return
    assert err is None, f"{cid}: Python raised {err!r}"
    ref = list(ref_outputs)
    ref[4] = float(ref[4][0])
    assert_close(got, ref, cid)
    # The log scale: LOGLIK = log(LIK), every other output as on the natural scale, where
    # the natural scale neither under- nor overflows (these cases).
    logged, log_err = outcome(case, True)
    assert log_err is None, f"{cid}: log scale raised {log_err!r}"
    lik = ref[9 if case["full"] else 5]
    with np.errstate(divide="ignore"):
        loglik = np.log(lik)
    assert np.allclose(logged.LOGLIK, loglik, rtol=1e-12, atol=1e-12, equal_nan=True), cid
    ref[9 if case["full"] else 5] = loglik
    assert_close(logged, ref, cid + " log", tol=1e-12 if not np.isnan(lik).any() else 1e-10)


def test_worked_example_value():
    for full in (True, False):
        r = call(worked_example(full), False)
        assert abs(r.LIK[0] - np.exp(-0.5) / np.sqrt(6.283185308)) < 1e-16
        assert round(float(r.LIK[0]), 10) == 0.2419707245
        assert r.SRSS == 1.0 and r.SBX.tolist() == [3.0] and r.SBB.tolist() == [[1.0]]
