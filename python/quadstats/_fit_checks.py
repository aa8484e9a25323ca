"""Checked data and options of `quadstats.fit` and `quadstats.register`, as the toolbox checks
them: the same rules, defaults and error identifiers (``quadstats:fit:<Option>``), the
messages naming the Python argument."""

import numbers
from types import SimpleNamespace

import numpy as np

from quadstats._errors import InputError, InputTypeError
from quadstats._nodes import node_sets

OPTION_NAMES = {  # Python keyword -> the toolbox's option name (identifiers use the latter)
    "range": "Range", "breakpoints": "Breakpoints", "order": "Order", "knots": "Knots",
    "amplitude": "Amplitude", "nodes": "Nodes", "node_set": "NodeSet", "seed": "Seed",
    "max_iter": "MaxIter", "tol": "Tol", "reduced_iter": "ReducedIter", "refine": "Refine",
    "display": "Display",
}


def _shape(v):
    a = np.asarray(v) if not isinstance(v, np.ndarray) else v
    return "x".join(str(d) for d in a.shape) + f" {a.dtype}"


def _real_vector(v):
    """`v` as a 1-D float64 array, or None when it is not a real numeric vector (a 2-D array
    with one row or one column counts as a vector, as in Octave)."""
    if v is None or isinstance(v, (str, bytes, dict)):
        return None
    try:
        a = np.asarray(v)
    except (TypeError, ValueError):
        return None
    if a.dtype.kind not in "iuf":
        return None
    if a.ndim > 2 or (a.ndim == 2 and min(a.shape) > 1):
        return None
    return a.astype(np.float64).ravel(order="F")


def _counts(who, name, v, total, what):
    a = _real_vector(v)
    if a is None:
        raise InputTypeError(f"{name} must be a vector of whole counts; it is a {_shape(v)} array.",
                             f"quadstats:{who}:{name}", name)
    bad = np.flatnonzero(~(np.isfinite(a) & (a >= 0) & (a == np.round(a))))
    if bad.size:
        raise InputError(f"{name} must hold whole counts >= 0; {name}({bad[0] + 1}) is "
                         f"{a[bad[0]]:g}.", f"quadstats:{who}:{name}", name)
    if a.sum() != total:
        raise InputError(f"{name} must add up to {what} = {total}; it adds up to {int(a.sum())}.",
                         f"quadstats:{who}:{name}", name)
    return a


def fit_data(who, T, X, NU, J):
    """The checked data, missing observations (T or X NaN) dropped.

    Returns a namespace with keep (NT bools), T, X, NU (observations used per curve), J,
    missing, NT, NCV, NS and subject (the zero-based subject of each curve).
    """
    t = _real_vector(T)
    if t is None:
        raise InputTypeError(f"T must be a real numeric vector of times; it is a {_shape(T)} "
                             f"array.", f"quadstats:{who}:T", "T")
    nt = t.size
    x = _real_vector(X)
    if x is None or x.size != nt:
        if x is not None:
            raise InputError(f"X must hold numel(T) = {nt} values; it holds {x.size}.",
                             f"quadstats:{who}:X", "X")
        raise InputTypeError(f"X must be a real numeric vector of values; it is a {_shape(X)} "
                             f"array.", f"quadstats:{who}:X", "X")
    for name, v, what in (("T", t, "times"), ("X", x, "values")):
        bad = np.flatnonzero(np.isinf(v))
        if bad.size:
            raise InputError(f"{name}({bad[0] + 1}) is infinite; {what} must be finite (NaN "
                             f"marks a missing value).", f"quadstats:{who}:{name}", name)
    nu = _counts(who, "NU", NU, nt, "numel(T)")
    j = _counts(who, "J", J, nu.size, "numel(NU)")
    keep = ~(np.isnan(t) | np.isnan(x))
    curve = np.repeat(np.arange(nu.size), nu.astype(np.int64))
    D = SimpleNamespace()
    D.keep = keep
    D.T = t[keep]
    D.X = x[keep]
    D.NU = np.bincount(curve[keep], minlength=nu.size).astype(np.float64)
    D.J = j
    D.missing = nt - D.T.size
    D.NT = D.T.size
    D.NCV = nu.size
    D.NS = j.size
    D.subject = np.repeat(np.arange(D.NS), j.astype(np.int64))
    return D


def _show(v):
    if isinstance(v, str):
        return repr(v)
    a = np.asarray(v) if isinstance(v, (numbers.Number, list, tuple, np.ndarray)) else None
    if a is not None and a.dtype.kind in "biuf" and a.size <= 4:
        return repr(v.tolist() if isinstance(v, np.ndarray) else v)
    return f"a {type(v).__name__}"


def _number(v):
    """`v` as a float when it is one real number (not a bool), else None."""
    if isinstance(v, (bool, np.bool_)):
        return None
    if isinstance(v, numbers.Real):
        return float(v)
    if isinstance(v, np.ndarray) and v.size == 1 and v.dtype.kind in "iuf":
        return float(v.reshape(-1)[0])
    return None


def _whole(v, name, least, what):
    n = _number(v)
    if n is None or not np.isfinite(n) or n < least or n != round(n):
        raise InputError(f"Option {name} must be a whole number >= {least} ({what}); it is "
                         f"{_show(v)}.", f"quadstats:fit:{OPTION_NAMES[name]}", name)
    return int(n)


def fit_options(D, options, given):
    """The checked options with their defaults (`options`: every option's value; `given`:
    the names the caller gave). Returns a namespace of the toolbox's settings."""
    O = SimpleNamespace()
    O.Breakpoints = _whole(options["breakpoints"], "breakpoints", 0,
                           "the number of interior breakpoints of the mean-curve spline")
    O.Order = _whole(options["order"], "order", 1, "the spline order (4: cubic)")
    O.Knots = _whole(options["knots"], "knots", 1, "the number of warping knots")
    a = options["amplitude"]
    av = _real_vector(a) if not isinstance(a, (bool, np.bool_)) else None
    if av is None or av.size not in (1, 2) or not np.all(np.isfinite(av) & (av >= 0) &
                                                         (av == np.round(av))):
        raise InputError("Option amplitude must be [KC, KD], the whole numbers >= 0 of "
                         "amplitude directions of subjects and of curves (one number: both); "
                         f"it is {_show(a)}.", "quadstats:fit:Amplitude", "amplitude")
    O.Amplitude = [int(av[0]), int(av[-1])]

    r = options["range"]
    if r is None and "range" not in given:
        if D.NT == 0:
            raise InputError("Option range cannot default to the span of T: T holds no "
                             "observed time.", "quadstats:fit:Range", "range")
        r = [float(D.T.min()), float(D.T.max())]
        if r[0] == r[1]:
            raise InputError(f"Option range cannot default to the span of T: every time is "
                             f"{r[0]:g}.", "quadstats:fit:Range", "range")
    rv = _real_vector(r)
    if rv is None or rv.size != 2 or not np.all(np.isfinite(rv)) or not rv[0] < rv[1]:
        raise InputError(f"Option range must be [lo, hi], finite with lo < hi; it is "
                         f"{_show(r)}.", "quadstats:fit:Range", "range")
    O.Range = rv.copy()
    out = np.flatnonzero((D.T < O.Range[0]) | (D.T > O.Range[1]))
    if out.size:
        raise InputError(f"Option range [{O.Range[0]:g}, {O.Range[1]:g}] must hold every time of "
                         f"T; an observed time is {D.T[out[0]]:g}.", "quadstats:fit:Range",
                         "range")

    ru = O.Knots + O.Amplitude[0]
    rv_ = O.Knots + O.Amplitude[1]
    O.Nodes = options["nodes"]
    if "nodes" in given and O.Nodes is not None:
        O.Nodes = _whole(O.Nodes, "nodes", 1, "the number of nodes of each level")
    ns = options["node_set"]
    if isinstance(ns, (tuple, list)):
        if len(ns) != 2:
            raise InputError("Option node_set as explicit node sets must be (Zu, Zv), two "
                             f"matrices; it is a sequence of {len(ns)}.", "quadstats:fit:NodeSet",
                             "node_set")
        nq = np.shape(ns[0])[1] if np.ndim(ns[0]) == 2 else 0
        if O.Nodes is not None and nq != O.Nodes:
            raise InputError(f"Option node_set: Zu has {nq} columns but nodes is {O.Nodes}.",
                             "quadstats:fit:NodeSet", "node_set")
        want = ((ru, nq), (rv_, nq))
        for k, (level, extra) in enumerate((("Zu", "KC"), ("Zv", "KD"))):
            z = ns[k]
            za = np.asarray(z) if z is not None else np.zeros(0)
            ok = (za.dtype.kind in "iuf" and za.ndim == 2 and za.shape == want[k] and
                  np.all(np.isfinite(za)))
            if not ok:
                raise InputError(f"Option node_set: {level} must be a finite {want[k][0]} x "
                                 f"{want[k][1]} matrix (knots + {extra} rows, one column per "
                                 f"node); it is {_show(z)}.", "quadstats:fit:NodeSet",
                                 "node_set")
        if nq < 1:
            raise InputError("Option node_set: Zu and Zv must have at least one column (node).",
                             "quadstats:fit:NodeSet", "node_set")
        O.Nodes = nq
        O.Zu = np.asfortranarray(np.asarray(ns[0], dtype=np.float64))
        O.Zv = np.asfortranarray(np.asarray(ns[1], dtype=np.float64))
        O.NodeSet = "explicit"
    else:
        if not isinstance(ns, str) or ns.lower() not in ("halton", "normal"):
            raise InputError("Option node_set must be 'halton', 'normal' or (Zu, Zv) (explicit "
                             f"standard node sets); it is {_show(ns)}.", "quadstats:fit:NodeSet",
                             "node_set")
        O.NodeSet = ns.lower()
        if O.Nodes is None:
            O.Nodes = 30
        if O.Nodes <= max(ru, rv_):
            raise InputError(f"Option nodes must exceed the rows of each node set (knots + "
                             f"amplitude: {max(ru, rv_)}) for a whitened {O.NodeSet} set; it is "
                             f"{O.Nodes}.", "quadstats:fit:Nodes", "nodes")
    s = _number(options["seed"])
    if s is None or not np.isfinite(s) or s < 0 or s != round(s):
        raise InputError(f"Option seed must be a whole number >= 0; it is "
                         f"{_show(options['seed'])}.", "quadstats:fit:Seed", "seed")
    O.Seed = int(s)
    if O.NodeSet != "explicit":
        O.Zu, O.Zv = node_sets(O.NodeSet, ru, rv_, O.Nodes, O.Seed)

    O.MaxIter = _whole(options["max_iter"], "max_iter", 1,
                       "the largest number of iterations (E-steps)")
    O.ReducedIter = _whole(options["reduced_iter"], "reduced_iter", 0,
                           "the largest number of iterations of the model without amplitude "
                           "effects")
    O.Refine = _whole(options["refine"], "refine", 0,
                      "the rounds of the search for each curve's posterior mode")
    t = _number(options["tol"])
    if t is None or not t >= 0:
        raise InputError("Option tol must be a number >= 0 (the change of the log-likelihood "
                         f"per observation below which the fit stops); it is {_show(options['tol'])}.",
                         "quadstats:fit:Tol", "tol")
    O.Tol = t
    d = options["display"]
    if not isinstance(d, str) or d.lower() not in ("off", "iter", "final"):
        raise InputError(f"Option display must be 'off', 'iter' or 'final'; it is {_show(d)}.",
                         "quadstats:fit:Display", "display")
    O.Display = d.lower()
    NM = O.Breakpoints + O.Order
    if D.NT < NM:
        raise InputError(f"The fit needs at least breakpoints + order = {NM} observed values "
                         f"(one per spline coefficient); the data hold {D.NT}.",
                         "quadstats:fit:tooFewObservations", None)
    return O
