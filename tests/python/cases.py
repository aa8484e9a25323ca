"""Seeded inputs of one call of either model, as plain NumPy arrays in argument order.

A case is a dict: "full" (bool) and "args", the arguments of quadstats.full (14, with nk and
order as integers) or quadstats.reduced (12). Node matrices are 2-D, the other arrays 1-D or
scalars, as a Python user passes them.
"""

import numpy as np

FULL_NAMES = ("T", "X", "RNG", "nk", "order", "U", "V", "THETA0", "M", "C", "D", "SE", "NU", "J")
REDUCED_NAMES = ("T", "X", "RNG", "nk", "order", "U", "V", "THETA0", "M", "SE", "NU", "J")


def names(case):
    return FULL_NAMES if case["full"] else REDUCED_NAMES


def draw_case(seed, *, full, NS=3, max_curves=3, max_obs=6, NQ=3, NTH=2, NK=3, OR=4, KC=1, KD=1,
              extra_ru=0, extra_rv=0, extra_vcols=0, unvisited=0, fractional=True, warp=0.3,
              SE=None):
    """Data of NS subjects with 0..max_curves curves of 0..max_obs observations at random
    times (some outside the range), values near a smooth curve; nodes with warping offsets of
    scale `warp` and standard normal amplitude scores. Moderate sizes keep every natural-scale
    likelihood well inside the double range."""
    rng = np.random.default_rng(seed)
    lo = -1.0 + 2.0 * rng.uniform()
    hi = lo + 0.5 + 3.0 * rng.uniform()
    if not full:
        KC = KD = 0
        extra_ru = extra_rv = 0
    RU = NTH + KC + extra_ru
    RV = NTH + KD + extra_rv
    NM = NK + OR
    J = rng.integers(0, max_curves + 1, size=NS).astype(float)
    NCV = int(J.sum()) + unvisited
    NU = rng.integers(0, max_obs + 1, size=NCV).astype(float)
    NT = int(NU.sum())
    width = hi - lo
    T = lo - 0.05 * width + 1.1 * width * rng.uniform(size=NT)
    X = np.sin(2.0 * (T - lo) / width * np.pi) + 0.3 * rng.standard_normal(NT)
    if fractional:
        J = J + 0.9 * rng.uniform(size=NS)
        NU = NU + 0.9 * rng.uniform(size=NCV)

    def nodes(rows, amplitude, columns):
        n = rng.standard_normal((rows, columns))
        n[:NTH] *= warp
        n[NTH + amplitude:] *= 5.0  # rows the model does not read
        return n

    U = nodes(RU, KC, NQ)
    V = nodes(RV, KD, NQ + extra_vcols)
    THETA0 = 0.2 * rng.standard_normal(NTH)
    M = rng.standard_normal(NM)
    se = SE if SE is not None else 0.6 + 0.6 * rng.uniform()
    if full:
        C = 0.3 * rng.standard_normal((NM, KC))
        D = 0.3 * rng.standard_normal((NM, KD))
        args = [T, X, np.array([lo, hi]), NK, OR, U, V, THETA0, M, C, D, se, NU, J]
    else:
        args = [T, X, np.array([lo, hi]), NK, OR, U, V, THETA0, M, se, NU, J]
    return {"full": full, "args": args}


def worked_example(full):
    """One observation at t = 0 with value 3, a constant spline of value 2, no warping, SE = 1:
    LIK = exp(-1/2) / sqrt(2 pi) = 0.2419707245."""
    none = np.zeros((0, 1))
    if full:
        args = [0.0, 3.0, [0.0, 1.0], 0, 1, none, none, np.zeros(0), [2.0], np.zeros((1, 0)),
                np.zeros((1, 0)), 1.0, [1.0], [1.0]]
    else:
        args = [0.0, 3.0, [0.0, 1.0], 0, 1, none, none, np.zeros(0), [2.0], 1.0, [1.0], [1.0]]
    return {"full": full, "args": args}


def with_args(case, **changes):
    """A copy of `case` with the named arguments replaced."""
    args = list(case["args"])
    order = names(case)
    for name, value in changes.items():
        args[order.index(name)] = value
    return {"full": case["full"], "args": args}


def engine_arrays(case):
    """The arguments as the engine reads them: arrays as float64 2-D column-major (a 1-D
    array is a column, a scalar 1 x 1), nk and order as ints."""
    out = []
    for i, a in enumerate(case["args"]):
        if i in (3, 4):
            out.append(int(a))
            continue
        a = np.asarray(a, dtype=np.float64)
        out.append(np.asfortranarray(a.reshape(1, 1) if a.ndim == 0 else
                                     a.reshape(-1, 1) if a.ndim == 1 else a))
    return out
