"""The log scale from Python: a closed form far outside the natural range, and rejected knot
sequences reported with the sequence that failed."""

import numpy as np
import pytest

import quadstats
from cases import draw_case, names, with_args


def arg(case, name):
    return case["args"][names(case).index(name)]


def call(case, **options):
    f = quadstats.full if case["full"] else quadstats.reduced
    return f(*case["args"], log=True, **options)


def with_observations_at_lo(case, k, delta):
    """k observations at t = lo with value M(1) + delta added to the first curve of every
    subject that has one. At lo every pair registers to lo, where the fitted value is M(1)
    (the first coefficient of C and D set to 0), so every density gains the same factor."""
    M = np.asarray(arg(case, "M"))
    lo = float(arg(case, "RNG")[0])
    T, X = list(arg(case, "T")), list(arg(case, "X"))
    NU = np.trunc(arg(case, "NU")).astype(float)
    J = np.trunc(arg(case, "J")).astype(int)
    T_new, X_new, NU_new, c, o, changed = [], [], NU.copy(), 0, 0, 0
    for s, js in enumerate(J):
        for j in range(js):
            n = int(NU[c])
            if j == 0:
                T_new += [lo] * k
                X_new += [M[0] + delta] * k
                NU_new[c] += k
                changed += 1
            T_new += T[o:o + n]
            X_new += X[o:o + n]
            o += n
            c += 1
    changes = {"T": np.array(T_new), "X": np.array(X_new), "NU": NU_new, "J": J.astype(float)}
    if case["full"]:
        C, D = np.array(arg(case, "C")), np.array(arg(case, "D"))
        C[0, :] = 0.0
        D[0, :] = 0.0
        changes.update(C=C, D=D)
    return with_args(case, **changes), changed


@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
@pytest.mark.parametrize("k", [0, 1000, 10000, 100000])
def test_observations_at_lo_shift_the_log_likelihood_by_a_closed_form(full, k):
    base = draw_case(501, full=full, NS=4, max_curves=2, max_obs=5, fractional=False)
    base = with_args(base, J=np.array([1.0, 2.0, 0.0, 1.0]), NU=np.array([3.0, 4.0, 2.0, 5.0]),
                     T=np.linspace(*arg(base, "RNG"), 14), X=np.linspace(-1, 1, 14))
    delta = 0.3
    zero, _ = with_observations_at_lo(base, 0, delta)
    shifted, _ = with_observations_at_lo(base, k, delta)
    r0, rk = call(zero), call(shifted)
    SE = float(arg(base, "SE"))
    per = -delta ** 2 / (2 * SE ** 2) - np.log(np.sqrt(SE ** 2 * 6.283185308))
    has_curve = np.array([1, 1, 0, 1], dtype=bool)
    want = r0.LOGLIK + np.where(has_curve, k * per, 0.0)
    assert np.allclose(rk.LOGLIK, want, rtol=1e-12, atol=1e-9 * max(1.0, k))
    if k >= 10000:
        assert np.all(rk.LOGLIK[has_curve] < -745)  # beyond the natural scale's range
    for name in ("SUU", "SVV", "EU", "EV", "EUU", "EVV"):
        got, ref = getattr(rk, name), getattr(r0, name)
        assert np.allclose(got, ref, rtol=1e-9, atol=1e-9 * max(1.0, np.abs(ref).max(initial=0))), name


# (id, change(case), mean, a, b, check, message)
REJECTIONS = [
    ("pair", lambda U, T0: (U.__setitem__((0, 1), 800.0), T0)[1], False, 2, 1, "out_of_range",
     "The knot sequence of subject node 2 with curve node 1 was rejected: a knot lies on or "
     "outside the time range RNG. Check that THETA0 + U(1:NTH, 2) + V(1:NTH, 1) is finite and "
     "of moderate size, and that RNG(1) < RNG(2)."),
    ("mean", lambda U, T0: (T0.__setitem__(0, 800.0), T0)[1], True, 0, 0, "out_of_range",
     "The mean knot sequence (from THETA0) was rejected: a knot lies on or outside the time "
     "range RNG. Check that THETA0 is finite and of moderate size, and that RNG(1) < RNG(2)."),
]


@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
@pytest.mark.parametrize("cid,change,mean,a,b,check,message", REJECTIONS,
                         ids=[r[0] for r in REJECTIONS])
def test_rejected_knot_sequence_names_the_sequence(full, cid, change, mean, a, b, check,
                                                   message, capfd):
    case = draw_case(502, full=full, NS=2, fractional=False)
    case = with_args(case, J=[1.0, 1.0], NU=[2.0, 3.0], T=np.linspace(*arg(case, "RNG"), 5),
                     X=np.zeros(5))
    U, THETA0 = np.array(arg(case, "U")), np.array(arg(case, "THETA0"))
    THETA0 = change(U, THETA0)
    case = with_args(case, U=U, THETA0=THETA0)
    capfd.readouterr()
    with pytest.raises(quadstats.KnotSequenceRejected) as info:
        call(case)
    err = info.value
    assert str(err) == message
    assert err.identifier == ("quadstats" if full else "quadstats0") + "_log:knotsRejected"
    assert (err.mean, err.a, err.b, err.check) == (mean, a, b, check)
    assert capfd.readouterr() == ("", "")  # the log scale writes nothing
    with pytest.raises(quadstats.KnotSequenceRejected) as info:
        (quadstats.full if full else quadstats.reduced)(*case["args"])
    assert info.value.mean is None  # the natural scale reports only the flag
