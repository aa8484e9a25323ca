"""One E-step of either model: the engine of the extension modules, called from Python."""

import sys

from quadstats import _quadstats
from quadstats._errors import InputError, KnotSequenceRejected, argument_of
from quadstats._inputs import as_count, as_float64
from quadstats._results import result_type

_FULL_ARGS = ("T", "X", "RNG", "nk", "order", "U", "V", "THETA0", "M", "C", "D", "SE", "NU", "J")
_REDUCED_ARGS = ("T", "X", "RNG", "nk", "order", "U", "V", "THETA0", "M", "SE", "NU", "J")
_MATRICES = {"U", "V", "C", "D"}
_LEAST_COUNT = {"nk": 0, "order": 1}


def _prefix(full, log):
    return ("quadstats" if full else "quadstats0") + ("_log" if log else "")


def _convert(names, values, prefix):
    """The arguments, converted in order: arrays as float64 2-D Fortran arrays, nk and order
    as ints. The first bad argument in argument order raises."""
    out = []
    for name, value in zip(names, values):
        if name in _LEAST_COUNT:
            out.append(as_count(value, name, prefix, _LEAST_COUNT[name]))
        else:
            kind = "matrix" if name in _MATRICES else "vector"
            out.append(as_float64(value, name, prefix, kind))
    return out


def _options(prefix, log, console, nthreads):
    if not isinstance(console, bool):
        raise InputError(f"console must be True or False; got {console!r}.",
                         prefix + ":badOption", "console")
    if log and console:
        raise InputError("console=True needs log=False: the log-scale engine writes no "
                         "console lines.", prefix + ":badOption", "console")
    if isinstance(nthreads, bool) or not isinstance(nthreads, int) or nthreads < 0:
        raise InputError(f"nthreads must be an integer >= 0 (0: the default count); "
                         f"got {nthreads!r}.", prefix + ":badOption", "nthreads")


def _raise(failure):
    kind, identifier, text = failure[:3]
    if kind == "input":
        raise InputError(text, identifier, argument_of(text))
    if kind == "knots":
        detail = failure[3] if len(failure) > 3 else {}
        raise KnotSequenceRejected(text, identifier, **detail)
    if kind == "memory":
        raise MemoryError(text)
    raise RuntimeError(text)


def _finish(status, payload, full, log):
    if status != 0:
        _raise(payload)
    outputs = list(payload)
    outputs[4] = outputs[4].item()  # SRSS, 1 x 1
    return result_type(full, log)(*outputs)


def full(T, X, RNG, nk, order, U, V, THETA0, M, C, D, SE, NU, J, *, log=False, console=False,
         nthreads=0):
    """Subject likelihoods and posterior-weighted sums of the full model (one E-step).

    The call of ``quadstats_mex`` (or, with ``log=True``, ``quadstats_log_mex``) on the same
    data, with the numbers of interior breakpoints and the spline order given as integers
    in place of the vectors NKV and ORV. Inputs are checked as the module checks them, in
    the same order, with the same messages.

    Parameters
    ----------
    T, X : array_like, length NT
        Observation times and values, curve after curve, subject after subject.
    RNG : array_like, length 2
        Time range [lo, hi].
    nk : int
        Number of interior breakpoints NK of the mean-curve B-spline (>= 0).
    order : int
        Spline order OR (>= 1; 4 is cubic).
    U : array_like, RU x NQ
        Subject nodes, one per column: NTH warping offsets, then KC amplitude scores.
    V : array_like, RV x (at least NQ)
        Curve nodes: NTH warping offsets, then KD amplitude scores.
    THETA0 : array_like, length NTH
        Fixed warping parameters (Jupp coordinates of the mean knots).
    M : array_like, length NM = nk + order
        Mean-curve spline coefficients.
    C, D : array_like, NM x KC and NM x KD
        Amplitude directions of the subject and curve levels (``np.zeros((NM, 0))`` for none).
    SE : float
        Residual standard deviation (nonzero).
    NU : array_like, length NCV
        Observations per curve (integer parts are used).
    J : array_like, length NS
        Curves per subject (integer parts are used).
    log : bool, optional
        Compute on the log scale: LOGLIK in place of LIK, no under- or overflow.
    console : bool, optional
        Write the module's console lines (one "0" per curve evaluation, and the rejection
        line of a rejected knot sequence) on standard output. Default: quiet.
    nthreads : int, optional
        Worker threads of the engine; 0 (default) takes QUADSTATS_NUM_THREADS, else the
        CPUs the process may run on.

    Returns
    -------
    FullResult or FullLogResult
        Named tuple SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK (or LOGLIK), EU, EV,
        EUU, EVV; vectors (SBX, LIK) are 1-D, SRSS a float, 3-D outputs of shape
        (RU, RU, NS), (RV, RV, NCV), (NM, NM, KC), (NM, NM, KD).

    Raises
    ------
    TypeError
        An array argument that is None or not made of real numbers; nk or order not an
        integer.
    ValueError
        Any input the module rejects (`InputError`, with the module's message and error
        identifier), values that float64 cannot hold exactly, a rejected knot sequence
        (`KnotSequenceRejected`).
    MemoryError
        The engine's scratch arrays cannot be allocated.

    Examples
    --------
    One observation at t = 0 with value 3, a constant spline of value 2, no warping, SE = 1:

    >>> import numpy as np, quadstats
    >>> r = quadstats.full(0.0, 3.0, [0, 1], 0, 1, np.zeros((0, 1)), np.zeros((0, 1)),
    ...                    np.zeros(0), [2.0], np.zeros((1, 0)), np.zeros((1, 0)), 1.0,
    ...                    [1], [1])
    >>> round(float(r.LIK[0]), 10)
    0.2419707245
    """
    prefix = _prefix(True, log)
    _options(prefix, log, console, nthreads)
    T, X, RNG, nk, order, U, V, THETA0, M, C, D, SE, NU, J = _convert(
        _FULL_ARGS, (T, X, RNG, nk, order, U, V, THETA0, M, C, D, SE, NU, J), prefix)
    if console:
        sys.stdout.flush()
    status, payload = _quadstats.full(log, T, X, RNG, nk, order, U, V, THETA0, M, C, D, SE, NU,
                                      J, console=console, nthreads=nthreads)
    return _finish(status, payload, True, log)


def reduced(T, X, RNG, nk, order, U, V, THETA0, M, SE, NU, J, *, log=False, console=False,
            nthreads=0):
    """Subject likelihoods and posterior-weighted sums of the reduced model (one E-step).

    The call of ``quadstats0_mex`` (or, with ``log=True``, ``quadstats0_log_mex``): the full
    model without amplitude terms. U and V are read as NTH x NQ, column after column (any
    shape that holds at least NTH x NQ values).

    Parameters
    ----------
    T, X, RNG, nk, order, THETA0, M, SE, NU, J
        As in `full`.
    U : array_like, 2-D
        Subject nodes; NQ is its number of columns.
    V : array_like, 2-D
        Curve nodes, holding at least NTH x NQ values.
    log, console, nthreads
        As in `full`.

    Returns
    -------
    ReducedResult or ReducedLogResult
        Named tuple SUU, SVV, SBB, SBX, SRSS, LIK (or LOGLIK), EU, EV, EUU, EVV with
        SUU, SVV (NTH, NTH), EU (NS, NTH), EV (NCV, NTH), EUU (NTH, NTH, NS),
        EVV (NTH, NTH, NCV).

    Raises
    ------
    TypeError, ValueError, MemoryError
        As in `full`, with the reduced module's messages and identifiers.

    Examples
    --------
    >>> import numpy as np, quadstats
    >>> r = quadstats.reduced(0.0, 3.0, [0, 1], 0, 1, np.zeros((0, 1)), np.zeros((0, 1)),
    ...                       np.zeros(0), [2.0], 1.0, [1], [1])
    >>> round(float(r.LIK[0]), 10)
    0.2419707245
    """
    prefix = _prefix(False, log)
    _options(prefix, log, console, nthreads)
    T, X, RNG, nk, order, U, V, THETA0, M, SE, NU, J = _convert(
        _REDUCED_ARGS, (T, X, RNG, nk, order, U, V, THETA0, M, SE, NU, J), prefix)
    if console:
        sys.stdout.flush()
    status, payload = _quadstats.reduced(log, T, X, RNG, nk, order, U, V, THETA0, M, SE, NU, J,
                                         console=console, nthreads=nthreads)
    return _finish(status, payload, False, log)
