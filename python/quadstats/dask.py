"""One E-step split into chunks of whole subjects, run on a Dask ``distributed`` client.

The outputs of a call are sums over subjects or rows per subject and per curve, so a call
splits into chunks of consecutive subjects (with their curves and observations). Each chunk
is one call of `quadstats.full` or `quadstats.reduced` on a worker; `merge` puts the chunk
outputs together into what one call returns, up to rounding: sums (SUU, SVV, SBB, SBX, SRSS,
SBBC, SBRC, SBBD, SBRD) are added in chunk order; LIK (or LOGLIK), EU and EUU are stacked by
subject; EV and EVV by curve, with zero rows for curves beyond the last subject's, which no
call visits.

On one machine a single call is faster (the engine already uses every core); chunks pay off
across machines.

Examples
--------
>>> from distributed import Client, LocalCluster             # doctest: +SKIP
>>> client = Client(LocalCluster(n_workers=4, host="127.0.0.1"))  # doctest: +SKIP
>>> r = quadstats.dask.full(client, T, X, RNG, nk, order, U, V, THETA0, M, C, D, SE, NU, J,
...                         chunks=8)                        # doctest: +SKIP
"""

from dataclasses import dataclass

import numpy as np

from quadstats import estep
from quadstats._results import result_type


@dataclass(frozen=True)
class Plan:
    """How a call was split: subjects[k] = (first, last + 1) and curves[k] = (first, last + 1)
    of chunk k (zero-based), NS and NCV of the whole call, and the model and scale."""

    full: bool
    log: bool
    single: bool
    NS: int
    NCV: int
    subjects: tuple
    curves: tuple


def _counts(values):
    """Integer parts of a float64 count vector, or None unless all are counts 0..2^31-1."""
    v = values.ravel(order="F")
    if not (np.isfinite(v).all() and (v > -1).all() and (v < 2 ** 31).all()):
        return None
    return np.trunc(v).astype(np.int64)


def _block_edges(work, n):
    """edges[0] = 0 < ... < edges[n] = len(work): block k holds subjects edges[k] ..
    edges[k+1] - 1; each boundary where the running work is nearest its share, at least one
    subject per block."""
    ns = len(work)
    cw = np.cumsum(work)
    total = cw[-1]
    if total <= 0:
        cw = np.arange(1, ns + 1, dtype=float)
        total = float(ns)
    edges = [0]
    for k in range(1, n):
        lo, hi = edges[-1] + 1, ns - (n - k)
        i = int(np.argmin(np.abs(cw[lo - 1:hi] - total * k / n)))
        edges.append(lo + i)
    edges.append(ns)
    return edges


def split(full, args, chunks, log=False):
    """Split the arguments of one call into chunks of consecutive whole subjects.

    Parameters
    ----------
    full : bool
        True for `quadstats.full` arguments (14), False for `quadstats.reduced` (12).
    args : sequence
        The call's arguments in order (T, X, RNG, nk, order, U, V, ...).
    chunks : int
        Number of chunks wanted (>= 1); at most one per subject is made.
    log : bool, optional
        The scale of the call (recorded in the plan).

    Returns
    -------
    chunk_args : list of lists
        The arguments of each chunk's call: those of the whole call, with T, X, NU and J
        cut to the chunk's subjects, curves and observations.
    plan : Plan
        What `merge` needs.

    Notes
    -----
    Arguments that cannot be split by subject (counts that are not finite, negative, or add
    up to more than there is) give one chunk holding the arguments unchanged, so that the
    call itself reports the problem.
    """
    if isinstance(chunks, bool) or not isinstance(chunks, (int, np.integer)) or chunks < 1:
        raise ValueError(f"chunks must be a positive integer; got {chunks!r}.")
    names = estep._FULL_ARGS if full else estep._REDUCED_ARGS
    prefix = estep._prefix(full, log)
    conv = estep._convert(names, args, prefix)
    iT, iX, iNU, iJ = (names.index(n) for n in ("T", "X", "NU", "J"))
    T, X, NU, J = (conv[i].ravel(order="F") for i in (iT, iX, iNU, iJ))
    nu, js = _counts(conv[iNU]), _counts(conv[iJ])
    NS, NCV = len(J), len(NU)
    single = Plan(full, log, True, NS, NCV, ((0, NS),), ((0, NCV),))
    if nu is None or js is None or len(T) != len(X):
        return [list(conv)], single
    reached = int(js.sum())
    if reached > NCV or int(nu[:reached].sum()) > len(T) or NS < 2 or chunks < 2:
        return [list(conv)], single

    clast = np.cumsum(js)                          # curves up to and including subject s
    cfirst = clast - js
    oend = np.concatenate(([0], np.cumsum(nu[:reached])))  # observations before curve c
    work = js + (oend[clast] - oend[cfirst]) / 100.0
    edges = _block_edges(work, min(int(chunks), NS))

    chunk_args, subjects, curves = [], [], []
    for s1, s2 in zip(edges[:-1], edges[1:]):
        c1, c2 = int(cfirst[s1]), int(clast[s2 - 1])
        o1, o2 = int(oend[c1]), int(oend[c2])
        a = list(conv)
        a[iT], a[iX] = T[o1:o2], X[o1:o2]
        a[iNU], a[iJ] = NU[c1:c2], J[s1:s2]
        chunk_args.append(a)
        subjects.append((s1, s2))
        curves.append((c1, c2))
    return chunk_args, Plan(full, log, False, NS, NCV, tuple(subjects), tuple(curves))


def merge(plan, results):
    """Put the results of the chunk calls together into the result of one call.

    Parameters
    ----------
    plan : Plan
        From `split`.
    results : sequence
        The result of each chunk's call, in chunk order.

    Returns
    -------
    FullResult, FullLogResult, ReducedResult or ReducedLogResult
        What one call with all the arguments returns, up to rounding.
    """
    if len(results) != len(plan.subjects):
        raise ValueError(f"Expected the results of {len(plan.subjects)} chunks, got "
                         f"{len(results)}.")
    cls = result_type(plan.full, plan.log)
    if plan.single:
        return results[0]
    first = results[0]
    per_subject = {cls._fields[i] for i in ((9, 10, 12) if plan.full else (5, 6, 8))}
    per_curve = {"EV", "EVV"}
    merged = {}
    for name in cls._fields:
        parts = [getattr(r, name) for r in results]
        if name in per_subject:
            axis = 2 if name == "EUU" else 0
            merged[name] = np.asfortranarray(np.concatenate(parts, axis=axis))
        elif name in per_curve:
            axis = 2 if name == "EVV" else 0
            shape = list(np.shape(getattr(first, name)))
            shape[axis] = plan.NCV
            out = np.zeros(shape, order="F")
            for (c1, c2), part in zip(plan.curves, parts):
                index = [slice(None)] * len(shape)
                index[axis] = slice(c1, c2)
                out[tuple(index)] = part
            merged[name] = out
        else:
            acc = parts[0]
            for p in parts[1:]:
                acc = acc + p
            merged[name] = float(acc) if name == "SRSS" else np.asfortranarray(acc)
    return cls(**merged)


def _default_chunks(client):
    return max(1, len(client.scheduler_info().get("workers", {})))


def _run(client, full, args, chunks, log, nthreads):
    chunk_args, plan = split(full, args, chunks if chunks is not None
                             else _default_chunks(client), log)
    f = estep.full if full else estep.reduced
    futures = [client.submit(f, *a, log=log, nthreads=nthreads, pure=False) for a in chunk_args]
    return merge(plan, client.gather(futures))


def full(client, T, X, RNG, nk, order, U, V, THETA0, M, C, D, SE, NU, J, *, chunks=None,
         log=False, nthreads=0):
    """`quadstats.full` as chunks of whole subjects on the workers of a Dask client.

    Parameters
    ----------
    client : distributed.Client
        The client whose workers run the chunks.
    T, X, RNG, nk, order, U, V, THETA0, M, C, D, SE, NU, J
        As in `quadstats.full`.
    chunks : int, optional
        Number of chunks (default: one per worker; at most one per subject).
    log : bool, optional
        Log scale, as in `quadstats.full`.
    nthreads : int, optional
        Engine threads of each chunk's call (0: QUADSTATS_NUM_THREADS on its worker, else
        the CPUs that worker's process may run on).

    Returns
    -------
    FullResult or FullLogResult
        What one call of `quadstats.full` returns, up to rounding (see `merge`).

    Raises
    ------
    TypeError, ValueError, MemoryError
        As `quadstats.full` raises them: argument conversion is checked here, everything
        else by the chunk calls on the workers.
    """
    return _run(client, True, (T, X, RNG, nk, order, U, V, THETA0, M, C, D, SE, NU, J), chunks,
                log, nthreads)


def reduced(client, T, X, RNG, nk, order, U, V, THETA0, M, SE, NU, J, *, chunks=None,
            log=False, nthreads=0):
    """`quadstats.reduced` as chunks of whole subjects on the workers of a Dask client.

    Parameters
    ----------
    client : distributed.Client
        The client whose workers run the chunks.
    T, X, RNG, nk, order, U, V, THETA0, M, SE, NU, J
        As in `quadstats.reduced`.
    chunks, log, nthreads
        As in `full`.

    Returns
    -------
    ReducedResult or ReducedLogResult
        What one call of `quadstats.reduced` returns, up to rounding.
    """
    return _run(client, False, (T, X, RNG, nk, order, U, V, THETA0, M, SE, NU, J), chunks, log,
                nthreads)
