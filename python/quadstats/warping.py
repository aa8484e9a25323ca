"""Warping functions and registered times of whole curves, and the mean curve at given times:
the computation of the extension module ``quadstats_warp_mex``, called from Python."""

from typing import NamedTuple

import numpy as np

from quadstats import _quadstats
from quadstats.estep import _raise
from quadstats._inputs import as_count, as_float64

_PREFIX = "quadstats_warp"


class WarpResult(NamedTuple):
    """Outputs of `quadstats.warp` without the spline inputs."""

    TREG: np.ndarray
    W: np.ndarray


class WarpSplineResult(NamedTuple):
    """Outputs of `quadstats.warp` with the spline inputs."""

    TREG: np.ndarray
    W: np.ndarray
    MU: np.ndarray
    CT: np.ndarray
    DT: np.ndarray


def warp(T, RNG, THETA0, THETA, NU, nk=None, order=None, M=None, C=None, D=None):
    """Registered times and warping functions of whole curves (and the mean curve at T).

    The call of ``quadstats_warp_mex`` on the same data, with the spline's breakpoint count
    and order as integers in place of NKV and ORV. Inputs are checked as the module checks
    them, in the same order, with the same messages and identifiers (``quadstats_warp:*``).

    The mean knots are the inverse Jupp transform of THETA0, the knots of curve c that of
    ``THETA[c]``; the curve's warping function is the monotone (Fritsch-Carlson) cubic through
    (lo, lo), (mean knot k, curve knot k), (hi, hi). The registered time of an observation is
    the first point of the modules' 500-point grid on [lo, hi] whose warped value reaches its
    time (hi when none does), exactly as ``quadstats_mex`` registers it.

    Parameters
    ----------
    T : array_like, length NT
        Times, curve after curve.
    RNG : array_like, length 2
        Time range [lo, hi], finite, lo < hi.
    THETA0 : array_like, length NTH
        Parameters of the mean knots (Jupp coordinates).
    THETA : array_like, NCV x NTH (2-D)
        Row c: the warping parameters of curve c. A fit's are
        ``THETA0 + EU[s, :NTH] + EV[c, :NTH]``.
    NU : array_like, length NCV
        Times per curve; their integer parts add up to NT.
    nk, order : int, optional
        Interior breakpoints and order of the mean-curve spline; give them with M to get
        MU, CT and DT as well.
    M : array_like, length nk + order, optional
        Mean-curve spline coefficients.
    C, D : array_like, (nk + order) x KC and (nk + order) x KD, optional
        Amplitude directions (default: none, ``np.zeros((nk + order, 0))``).

    Returns
    -------
    WarpResult or WarpSplineResult
        TREG (NT,), the registered times; W (NT,), the warping function at T (NaN outside
        [lo, hi]); with the spline inputs also MU (NT,), the mean curve at T, and CT (NT, KC),
        DT (NT, KD), the amplitude directions at T.

    Raises
    ------
    TypeError
        An array that is None or not made of real numbers; nk or order not an integer.
    ValueError
        Any input the module rejects (`InputError`); a knot sequence the modules would
        reject (`KnotSequenceRejected`, with ``.curve``, the one-based row of THETA, 0 for
        THETA0, and ``.check``).

    Examples
    --------
    Zero parameters give the identity warping:

    >>> import numpy as np, quadstats
    >>> t = np.linspace(0.0, 1.0, 5)
    >>> r = quadstats.warp(t, [0, 1], [0, 0], np.zeros((1, 2)), [5])
    >>> bool(np.allclose(r.W, t))
    True
    >>> quadstats.warp(t, [0, 1], [], np.zeros((1, 0)), [5], 0, 2, [1, 3]).MU.tolist()
    [1.0, 1.5, 2.0, 2.5, 3.0]
    """
    spline = not (nk is None and order is None and M is None and C is None and D is None)
    T, RNG, THETA0 = (as_float64(v, n, _PREFIX, "vector")
                      for v, n in ((T, "T"), (RNG, "RNG"), (THETA0, "THETA0")))
    THETA = as_float64(THETA, "THETA", _PREFIX, "matrix")
    NU = as_float64(NU, "NU", _PREFIX, "vector")
    none = np.zeros((0, 0), order="F")
    if spline:
        nk = as_count(nk, "nk", _PREFIX, 0)
        order = as_count(order, "order", _PREFIX, 1)
        M = as_float64(M, "M", _PREFIX, "vector")
        nm = nk + order
        C = np.zeros((nm, 0), order="F") if C is None else as_float64(C, "C", _PREFIX, "matrix")
        D = np.zeros((nm, 0), order="F") if D is None else as_float64(D, "D", _PREFIX, "matrix")
    else:
        nk, order, M, C, D = 0, 1, none, none, none
    status, payload = _quadstats.warp(T, RNG, THETA0, THETA, NU, spline, nk, order, M, C, D)
    if status != 0:
        _raise(payload)
    return (WarpSplineResult if spline else WarpResult)(*payload)
