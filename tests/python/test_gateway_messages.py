"""Every message of the modules' input checks as a Python exception: a ValueError
(quadstats.InputError) with the module's text and identifier, naming the input; checked
against the literal text and, when octave-cli is present, against the Octave module on the
same inputs. A table of bad inputs per model; the first failing check in the modules' order
wins."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import octave_runner
import quadstats
from cases import draw_case, names, with_args

BASE = {True: draw_case(301, full=True, NS=3, max_curves=2, max_obs=4, NQ=3, NTH=2, KC=1,
                        KD=1, NK=3, OR=4, fractional=False),
        False: draw_case(301, full=False, NS=3, max_curves=2, max_obs=4, NQ=3, NTH=2, NK=3,
                         OR=4, fractional=False)}


def arg(case, name):
    return case["args"][names(case).index(name)]


def column(case, name):
    return np.asarray(arg(case, name), dtype=float)


both, FULL, REDUCED = [True, False], [True], [False]


def too_large(what):
    return f"Input sizes too large: {what} must not exceed 2147483647."


def long_spline(case, NM):
    """A cubic spline of NM coefficients (amplitude directions of NM rows, one column)."""
    changes = {"M": np.zeros(NM), "nk": NM - 4, "order": 4}
    if case["full"]:
        changes.update(C=np.zeros((NM, 1)), D=np.zeros((NM, 1)))
    return changes


def long_warping(NTH):
    """NTH warping parameters of the reduced model with no nodes."""
    return {"THETA0": np.zeros(NTH), "U": np.zeros((2, 0)), "V": np.zeros((2, 0))}


# (id, models, changes(case) -> dict of arguments, identifier suffix, message, argument)
BAD = [
    ("T_matrix", both, lambda c: {"T": np.zeros((2, 3))}, "inputNotVector",
     "Input T must be a vector.", "T"),
    ("X_matrix", both, lambda c: {"X": np.zeros((2, 2))}, "inputNotVector",
     "Input X must be a vector.", "X"),
    ("X_shorter", both, lambda c: {"X": column(c, "X")[:-1]}, "lengthMismatch",
     "Length(X) must equal length(T).", "X"),
    ("RNG_matrix", both, lambda c: {"RNG": np.zeros((2, 2))}, "inputNotVector",
     "Input RNG must be a vector.", "RNG"),
    ("RNG_three", both, lambda c: {"RNG": [0.0, 1.0, 2.0]}, "lengthMismatch",
     "Length(RNG) must be 2.", "RNG"),
    ("RNG_scalar", both, lambda c: {"RNG": 1.0}, "lengthMismatch", "Length(RNG) must be 2.",
     "RNG"),
    ("THETA0_matrix", both, lambda c: {"THETA0": np.zeros((2, 2))}, "inputNotVector",
     "Input THETA0 must be a vector.", "THETA0"),
    ("M_matrix", both, lambda c: {"M": np.zeros((7, 2))}, "inputNotVector",
     "Input M must be a vector.", "M"),
    ("M_short", both, lambda c: {"M": column(c, "M")[:-1]}, "inconsistent",
     "Inputs M, NK and OR inconsistent.", None),
    ("nk_off_by_one", both, lambda c: {"nk": 4}, "inconsistent",
     "Inputs M, NK and OR inconsistent.", None),
    ("C_rows", FULL, lambda c: {"C": np.zeros((8, 1)), "D": np.zeros((9, 1))}, "lengthMismatch",
     "#Rows(C) must equal length(M).", "C"),
    ("D_rows", FULL, lambda c: {"D": np.zeros((6, 1))}, "lengthMismatch",
     "#Rows(D) must equal length(M).", "D"),
    ("SE_pair", both, lambda c: {"SE": [1.0, 1.0]}, "inputNotScalar",
     "Input SE must be a scalar.", "SE"),
    ("SE_empty", both, lambda c: {"SE": np.zeros(0)}, "inputNotScalar",
     "Input SE must be a scalar.", "SE"),
    ("NU_matrix", both, lambda c: {"NU": np.zeros((2, 3))}, "inputNotVector",
     "Input NU must be a vector.", "NU"),
    ("J_matrix", both, lambda c: {"J": np.zeros((3, 2))}, "inputNotVector",
     "Input J must be a vector.", "J"),
    ("U_rows", FULL, lambda c: {"U": np.zeros((2, 3))}, "nodeRows",
     "#Rows(U) must be at least length(THETA0) + #Columns(C).", "U"),
    ("V_rows", FULL, lambda c: {"V": np.zeros((2, 3))}, "nodeRows",
     "#Rows(V) must be at least length(THETA0) + #Columns(D).", "V"),
    ("V_columns", FULL, lambda c: {"V": np.asarray(arg(c, "V"))[:, :2]}, "nodeColumns",
     "#Columns(V) must be at least #Columns(U).", "V"),
    ("U_values", REDUCED, lambda c: {"U": np.zeros((1, 3))}, "nodeSize",
     "Input U must hold at least length(THETA0) x #Columns(U) values.", "U"),
    ("V_values", REDUCED, lambda c: {"V": np.zeros((5, 1))}, "nodeSize",
     "Input V must hold at least length(THETA0) x #Columns(U) values.", "V"),
    ("U_columns_squared", both,
     lambda c: {"U": np.zeros((0 if not c["full"] else 3, 46341)),
                "V": np.zeros((3 if c["full"] else 0, 46341)), "THETA0": np.zeros(0)},
     "tooLarge", "Input sizes too large: #Columns(U)^2 must not exceed 2147483647.", None),
    ("U_rows_squared", FULL, lambda c: {"U": np.zeros((46341, 0)), "V": np.zeros((3, 0))},
     "tooLarge", "Input sizes too large: #Rows(U)^2 must not exceed 2147483647.", None),
    ("V_rows_squared", FULL, lambda c: {"U": np.zeros((3, 0)), "V": np.zeros((46341, 0))},
     "tooLarge", "Input sizes too large: #Rows(V)^2 must not exceed 2147483647.", None),
    ("range_without_warping", both,
     lambda c: {"RNG": [1.0, 1.0], "THETA0": np.zeros(0),
                "U": np.zeros((2 if c["full"] else 0, 3)),
                "V": np.zeros((2 if c["full"] else 0, 3))},
     "range", "Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.", "RNG"),
    ("SE_zero", both, lambda c: {"SE": 0.0}, "zeroSE", "Input SE must not be zero.", "SE"),
    ("SE_minus_zero", both, lambda c: {"SE": -0.0}, "zeroSE", "Input SE must not be zero.",
     "SE"),
    ("SE_underflows", both, lambda c: {"SE": 1e-170}, "zeroSE",
     "Input SE is too small: SE^2 underflows to zero.", "SE"),
    ("NU_negative", both, lambda c: {"NU": -np.ones(len(column(c, "NU")))}, "badCount",
     "Input NU must hold finite counts from 0 to 2147483647.", "NU"),
    ("NU_nan", both, lambda c: {"NU": np.full(len(column(c, "NU")), np.nan)}, "badCount",
     "Input NU must hold finite counts from 0 to 2147483647.", "NU"),
    ("J_huge", both, lambda c: {"J": np.full(3, 2.0 ** 31)}, "badCount",
     "Input J must hold finite counts from 0 to 2147483647.", "J"),
    ("J_too_many_curves", both, lambda c: {"J": column(c, "J") + [0, 0, 100]}, "curveCount",
     "Curve counts in J add up to more than length(NU).", "J"),
    ("NU_too_many_observations", both, lambda c: {"NU": column(c, "NU") + 50},
     "observationCount", "Observation counts in NU add up to more than length(T).", "NU"),
    # every other size bound that arrays of a few megabytes reach
    ("T_times_M", both,
     lambda c: {"T": np.zeros(46342), "X": np.zeros(46342), **long_spline(c, 46341)},
     "tooLarge", too_large("length(T) x length(M)"), None),
    ("M_squared", both, lambda c: long_spline(c, 46341), "tooLarge", too_large("length(M)^2"),
     None),
    ("M_squared_times_C", FULL,
     lambda c: {**long_spline(c, 32768), "C": np.zeros((32768, 2)), "U": np.zeros((4, 3))},
     "tooLarge", too_large("length(M)^2 x #Columns(C)"), None),
    ("M_squared_times_D", FULL,
     lambda c: {**long_spline(c, 32768), "D": np.zeros((32768, 2)), "V": np.zeros((4, 3))},
     "tooLarge", too_large("length(M)^2 x #Columns(D)"), None),
    ("nodes_squared_times_THETA0", both,
     lambda c: {"U": np.zeros((3 if c["full"] else 2, 32768)),
                "V": np.zeros((3 if c["full"] else 2, 32768))},
     "tooLarge", too_large("#Columns(U)^2 x length(THETA0)"), None),
    ("NU_times_V_rows", FULL,
     lambda c: {"U": np.zeros((3, 0)), "V": np.zeros((46340, 0)), "NU": np.zeros(46342)},
     "tooLarge", too_large("length(NU) x #Rows(V)"), None),
    ("V_rows_squared_times_NU", FULL,
     lambda c: {"U": np.zeros((3, 0)), "V": np.zeros((1000, 0)), "NU": np.zeros(2148)},
     "tooLarge", too_large("#Rows(V)^2 x length(NU)"), None),
    ("J_times_U_rows", FULL,
     lambda c: {"U": np.zeros((46340, 0)), "V": np.zeros((3, 0)), "J": np.zeros(46342)},
     "tooLarge", too_large("length(J) x #Rows(U)"), None),
    ("U_rows_squared_times_J", FULL,
     lambda c: {"U": np.zeros((1000, 0)), "V": np.zeros((3, 0)), "J": np.zeros(2148)},
     "tooLarge", too_large("#Rows(U)^2 x length(J)"), None),
    ("THETA0_squared", REDUCED, lambda c: long_warping(46341), "tooLarge",
     too_large("length(THETA0)^2"), None),
    ("NU_times_THETA0", REDUCED, lambda c: {**long_warping(46340), "NU": np.zeros(46342)},
     "tooLarge", too_large("length(NU) x length(THETA0)"), None),
    ("THETA0_squared_times_NU", REDUCED,
     lambda c: {**long_warping(1000), "NU": np.zeros(2148)}, "tooLarge",
     too_large("length(THETA0)^2 x length(NU)"), None),
    ("J_times_THETA0", REDUCED,
     lambda c: {**long_warping(46340), "J": np.zeros(46342), "NU": np.zeros(0)}, "tooLarge",
     too_large("length(J) x length(THETA0)"), None),
    ("THETA0_squared_times_J", REDUCED, lambda c: {**long_warping(1000), "J": np.zeros(2148)},
     "tooLarge", too_large("length(THETA0)^2 x length(J)"), None),
    # the first failure in the modules' order
    ("shape_before_values", both, lambda c: {"SE": 0.0, "T": np.zeros((2, 2))},
     "inputNotVector", "Input T must be a vector.", "T"),
    ("sizes_before_SE", both,
     lambda c: {"SE": 0.0, "U": np.zeros((3 if c["full"] else 0, 46341)),
                "V": np.zeros((3 if c["full"] else 0, 46341)), "THETA0": np.zeros(0)},
     "tooLarge", "Input sizes too large: #Columns(U)^2 must not exceed 2147483647.", None),
]

CASES = [(f"{cid}-{'full' if full else 'reduced'}", full, change, ident, message, argument)
         for cid, models, change, ident, message, argument in BAD
         for full in models]
SCALES = [False, True]
OCTAVE_SCALES = [False, True] if octave_runner.has_module("quadstats_log_mex") else [False]


def prefix(full, log):
    return ("quadstats" if full else "quadstats0") + ("_log" if log else "")


def bad_case(full, change):
    base = BASE[full]
    return with_args(base, **change(base))


def run(case, log):
    f = quadstats.full if case["full"] else quadstats.reduced
    return f(*case["args"], log=log)


@pytest.mark.parametrize("log", SCALES, ids=["natural", "log"])
@pytest.mark.parametrize("cid,full,change,ident,message,argument", CASES,
                         ids=[c[0] for c in CASES])
def test_message_identifier_and_argument(cid, full, change, ident, message, argument, log):
    with pytest.raises(ValueError) as info:
        run(bad_case(full, change), log)
    err = info.value
    assert isinstance(err, quadstats.InputError)
    assert str(err) == message
    assert err.identifier == f"{prefix(full, log)}:{ident}"
    assert err.argument == argument


@pytest.fixture(scope="module")
def octave_errors():
    why = octave_runner.available()
    if why:
        pytest.skip(why)
    calls = [(cid, full, log, bad_case(full, change)) for cid, full, change, *_ in CASES
             for log in OCTAVE_SCALES]
    batch = [(prefix(full, log) + "_mex", octave_runner.module_inputs(full, case["args"]))
             for _, full, log, case in calls]
    results = octave_runner.run(batch)
    return {(cid, log): r for (cid, _, log, _), r in zip(calls, results)}


@pytest.mark.parametrize("log", OCTAVE_SCALES, ids=["natural", "log"][:len(OCTAVE_SCALES)])
@pytest.mark.parametrize("cid,full,change,ident,message,argument", CASES,
                         ids=[c[0] for c in CASES])
def test_octave_module_raises_the_same(cid, full, change, ident, message, argument, log,
                                       octave_errors):
    got = octave_errors[(cid, log)]
    assert got.error == (f"{prefix(full, log)}:{ident}", f"{prefix(full, log)}_mex: {message}")


def test_good_base_cases_pass():
    for full in (True, False):
        run(BASE[full], False)


def test_scratch_exhaustion_is_a_memory_error_and_the_process_goes_on(tmp_path):
    """NQ = 46340 with one warping parameter: the tables of its 2^31 node pairs would take
    about 10 TB. In a child under a 4 GB address-space limit (so that the call cannot take the
    machine's memory even if the check before allocating failed), the call raises MemoryError
    with the module's text and the next call works."""
    script = textwrap.dedent("""
        import resource, numpy as np, quadstats
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
        nq = 46340
        args = ([0.5], [1.0], [0.0, 1.0], 0, 1, np.zeros((1, nq)), np.zeros((1, nq)), [0.0],
                [1.0], 1.0, [1.0], [1.0])
        try:
            quadstats.reduced(*args)
            print("no error")
        except MemoryError as err:
            print(err)
        r = quadstats.reduced([0.0], [3.0], [0.0, 1.0], 0, 1, np.zeros((0, 1)),
                              np.zeros((0, 1)), np.zeros(0), [2.0], 1.0, [1.0], [1.0])
        print(round(float(r.LIK[0]), 10))
    """)
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, OMP_NUM_THREADS="1"))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == [
        "Out of memory: QUADSTATS0 could not allocate its scratch arrays.", "0.2419707245"]
