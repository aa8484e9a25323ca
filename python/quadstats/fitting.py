"""The fitting layer from Python: `fit` runs the toolbox's quadstats_fit step for step (the same
start, update formulas and order, stopping rule and node sets) on the log-scale engine."""

import math
import sys
import time
from types import SimpleNamespace

import numpy as np
import scipy.linalg

from quadstats import estep
from quadstats._fit_checks import fit_data, fit_options
from quadstats._errors import InputError
from quadstats.warping import warp


def _solve(A, b):
    """A \\ b as Octave's mldivide takes it for a square matrix: Cholesky (LAPACK potrf,
    potrs) when A is exactly symmetric with a positive diagonal and the factorisation
    succeeds, else LU (getrf, getrs)."""
    A = np.asarray(A, dtype=np.float64)
    if A.size and np.array_equal(A, A.T) and np.all(np.diag(A) > 0):
        try:
            return scipy.linalg.cho_solve(scipy.linalg.cho_factor(A, lower=False,
                                                                  check_finite=False),
                                          b, check_finite=False)
        except np.linalg.LinAlgError:
            pass
    return scipy.linalg.solve(A, b, check_finite=False)


def _sqrtm_sym(Sigma):
    """Symmetric square root S (S S = Sigma for Sigma >= 0): eigenvectors Q and eigenvalues L
    of (Sigma + Sigma') / 2 (LAPACK syev, as Octave's eig), S = Q diag(sqrt(max(L, 0))) Q'."""
    if Sigma.size == 0:
        return Sigma.copy()
    L, Q = scipy.linalg.eigh((Sigma + Sigma.T) / 2, driver="ev", check_finite=False)
    return Q @ np.diag(np.sqrt(np.maximum(L, 0.0))) @ Q.T


def _fit_estep(D, P, S, full):
    """One E-step of the fit on the log-scale engine (U = S(SigmaU) Zu, V = S(SigmaV) Zv; the
    reduced model over the NTH warping rows only). A dict of every output and loglik."""
    nth = S.NTH
    if full:
        U = _sqrtm_sym(P.SigmaU) @ S.Zu
        V = _sqrtm_sym(P.SigmaV) @ S.Zv
        r = estep.full(D.T, D.X, S.RNG, S.NK, S.OR, U, V, P.THETA0, P.M, P.C, P.D, P.SE, D.NU,
                       D.J, log=True)
    else:
        U = _sqrtm_sym(P.SigmaU[:nth, :nth]) @ S.Zu[:nth, :]
        V = _sqrtm_sym(P.SigmaV[:nth, :nth]) @ S.Zv[:nth, :]
        r = estep.reduced(D.T, D.X, S.RNG, S.NK, S.OR, U, V, P.THETA0, P.M, P.SE, D.NU, D.J,
                          log=True)
    E = r._asdict()
    E["loglik"] = float(np.sum(r.LOGLIK))
    return E


def _ridge(SBB):
    n = SBB.shape[0]
    return 1e-10 * np.trace(SBB) / n * np.eye(n)


def _directions(S, K):
    """Column 1: ones; column k > 1: cos((k-1) pi g), g the Greville abscissae on [0, 1]."""
    NM = S.NK + S.OR
    tt = np.concatenate([np.zeros(S.OR - 1), np.arange(S.NK + 2) / (S.NK + 1),
                         np.ones(S.OR - 1)])
    g = np.zeros(NM)
    for j in range(NM):
        if S.OR > 1:
            g[j] = np.sum(tt[j + 1:j + S.OR]) / (S.OR - 1)
        else:
            g[j] = (tt[j] + tt[j + 1]) / 2
    C = np.zeros((NM, K), order="F")
    for k in range(K):
        C[:, k] = np.cos(k * math.pi * g)
    return C


def _unit_rms(C, Sigma, nth):
    for k in range(C.shape[1]):
        s = math.sqrt(np.mean(C[:, k] ** 2))
        if s > 0:
            C[:, k] = C[:, k] / s
            r = nth + k
            Sigma[r, :] = Sigma[r, :] * s
            Sigma[:, r] = Sigma[:, r] * s
    return C, Sigma


def _mean_knots(theta0, rng):
    """Inverse Jupp transform: gaps d1 = w / (1 + e1 + e1 e2 + ...), d(k+1) = e(k) d(k)."""
    e = np.exp(np.asarray(theta0, dtype=np.float64))
    if e.size == 0:
        return np.zeros(0)
    z = 1.0
    for v in e[::-1]:
        z = z * v + 1
    d = np.zeros(e.size)
    d[0] = (rng[1] - rng[0]) / z
    for i in range(e.size - 1):
        d[i + 1] = e[i] * d[i]
    return rng[0] + np.cumsum(d)


def _g(v, spec):
    """format(v, spec), with NaN and Inf written as Octave writes them (right-aligned)."""
    if math.isfinite(v):
        return format(v, spec)
    text = "NaN" if math.isnan(v) else ("Inf" if v > 0 else "-Inf")
    width = spec.split(".")[0].rstrip("g")
    return text.rjust(int(width)) if width else text


def _stop_text(converged, change, S):
    if converged:
        return (f"converged: the log-likelihood changed by {_g(change, '.3g')}, within the "
                f"tolerance tol = {_g(S.Tol, 'g')}")
    return f"not converged: the iteration limit max_iter = {S.MaxIter} was reached"


def _run(T, X, NU, J, options, given):
    started = time.perf_counter()
    D = fit_data("fit", T, X, NU, J)
    O = fit_options(D, options, given)
    S = SimpleNamespace(RNG=O.Range, NK=O.Breakpoints, OR=O.Order, NTH=O.Knots,
                        KC=O.Amplitude[0], KD=O.Amplitude[1], NQ=O.Nodes, NodeSet=O.NodeSet,
                        Seed=O.Seed, Zu=O.Zu, Zv=O.Zv, MaxIter=O.MaxIter, Tol=O.Tol,
                        ReducedIter=O.ReducedIter)
    nth, KC, KD, NM = S.NTH, S.KC, S.KD, S.NK + S.OR
    amplitude = KC + KD > 0

    # start: the pooled spline fit
    P = SimpleNamespace()
    P.THETA0 = np.zeros(nth)
    P.M = np.zeros(NM)
    P.SE = 1.0
    z = np.zeros((nth, 1))
    pooled = estep.reduced(D.T, D.X, S.RNG, S.NK, S.OR, z, z, P.THETA0, P.M, P.SE, D.NU, D.J,
                           log=True)
    SBB, SBX, SRSS = pooled.SBB, pooled.SBX, pooled.SRSS
    P.M = _solve(SBB + _ridge(SBB), SBX)
    P.SE = math.sqrt(max(SRSS - P.M @ SBB @ P.M, 0.0) / D.NT)
    if not P.SE > 0:
        P.SE = math.sqrt(max(np.var(D.X, ddof=1) if D.NT > 1 else 0.0, np.finfo(float).eps))
    P.C = _directions(S, KC)
    P.D = _directions(S, KD)
    P.SigmaU = scipy.linalg.block_diag(0.2 ** 2 * np.eye(nth), np.zeros((KC, KC)))
    P.SigmaV = scipy.linalg.block_diag(0.1 ** 2 * np.eye(nth), np.zeros((KD, KD)))

    # iterations
    loglik, stage = [], []
    full = False  # the stage: False = reduced (KC = KD = 0: the reduced model only)
    reduced_count = 0
    full_count = 0
    converged = False
    change = math.nan
    for it in range(1, S.MaxIter + 1):
        E = _fit_estep(D, P, S, full)
        if not math.isfinite(E["loglik"]):
            raise InputError(
                f"The log-likelihood is {_g(E['loglik'], 'g')} at iteration {it} "
                f"({int(np.sum(~np.isfinite(E['LOGLIK'])))} subjects with a non-finite "
                f"log-likelihood); check the data for values far from the others.",
                "quadstats:fit:notFinite", None)
        loglik.append(E["loglik"])
        stage.append("full" if full else "reduced")
        change = math.nan
        if it > 1 and stage[it - 2] == stage[it - 1]:
            change = loglik[it - 1] - loglik[it - 2]
        small = abs(change) <= S.Tol  # False for NaN
        last = (small and (full or not amplitude)) or it == S.MaxIter
        if last:
            converged = small and (full or not amplitude)
        if O.Display == "iter":
            line = (f"iter {it:3d}  {stage[-1]:<7s}  log-likelihood {loglik[-1]:14.6f}  change "
                    f"{_g(change, '12.4g')}  SE {_g(P.SE, '.6g')}")
            if last:
                line += "  (" + _stop_text(converged, change, S) + ")"
            print(line)
        if last:
            break
        # M-step: the mean curve, and in the full stage the mean curve and the amplitude
        # directions in turn
        full_count += full
        if not full or full_count % 2 == 1:
            Mn = _solve(E["SBB"] + _ridge(E["SBB"]), E["SBX"])
            dM = Mn - P.M
            P.SE = math.sqrt(max(E["SRSS"] - dM @ E["SBB"] @ dM, 0.0) / D.NT)
            P.M = Mn
        else:
            P.SE = math.sqrt(E["SRSS"] / D.NT)
            for k in range(KC):
                P.C[:, k] = P.C[:, k] + _solve(E["SBBC"][:, :, k], E["SBRC"][:, k])
            for k in range(KD):
                P.D[:, k] = P.D[:, k] + _solve(E["SBBD"][:, :, k], E["SBRD"][:, k])
        r = E["EU"].shape[1]
        P.SigmaU[:r, :r] = E["SUU"] / D.NS
        r = E["EV"].shape[1]
        P.SigmaV[:r, :r] = E["SVV"] / D.NCV
        if full:
            P.C, P.SigmaU = _unit_rms(P.C, P.SigmaU, nth)
            P.D, P.SigmaV = _unit_rms(P.D, P.SigmaV, nth)
        P.SigmaU = (P.SigmaU + P.SigmaU.T) / 2
        P.SigmaV = (P.SigmaV + P.SigmaV.T) / 2
        if not full:
            reduced_count += 1
            if amplitude and (reduced_count >= S.ReducedIter or small):
                full = True
                P.SigmaU[nth:, nth:] = P.SE ** 2 / 2 * np.eye(KC)
                P.SigmaV[nth:, nth:] = P.SE ** 2 / 2 * np.eye(KD)
    if O.Display == "final":
        print(f"quadstats.fit: {it} iterations, log-likelihood {loglik[-1]:.6f}, SE "
              f"{_g(P.SE, '.6g')}: {_stop_text(converged, change, S)}")
    sys.stdout.flush()

    # result
    EU = np.zeros((D.NS, nth + KC), order="F")
    EV = np.zeros((D.NCV, nth + KD), order="F")
    EU[:, :E["EU"].shape[1]] = E["EU"]
    EV[:, :E["EV"].shape[1]] = E["EV"]
    theta = P.THETA0[np.newaxis, :] + EU[D.subject, :nth] + EV[:, :nth]
    TREG = np.full(D.keep.size, np.nan)
    TREG[D.keep] = warp(D.T, S.RNG, P.THETA0, theta, D.NU).TREG
    return FitResult(
        M=P.M, SE=P.SE, THETA0=P.THETA0, C=P.C, D=P.D, SigmaU=P.SigmaU, SigmaV=P.SigmaV,
        model=stage[-1], loglik=np.array(loglik), stage=stage, iterations=it,
        converged=converged, reason=_stop_text(converged, change, S), EU=EU, EV=EV,
        LOGLIK=E["LOGLIK"], theta=theta, TREG=TREG, subject=D.subject, NT=D.NT, NS=D.NS,
        NCV=D.NCV, missing=D.missing, NU=D.NU, J=D.J, meanknots=_mean_knots(P.THETA0, S.RNG),
        breakpoints=((np.arange(S.NK + 2) * (S.RNG[1] - S.RNG[0])) * (1 / (S.NK + 1))
                     + S.RNG[0]),
        settings=S, time=time.perf_counter() - started)


class FitResult(SimpleNamespace):
    """The result of `quadstats.fit`: estimates, log-likelihoods, posterior means, each
    curve's warping parameters and registered times, and the settings (see `fit`)."""


def fit(T, X, NU, J, *, range=None, breakpoints=10, order=4, knots=3, amplitude=(1, 1),
        nodes=None, node_set="halton", seed=1, max_iter=50, tol=0.01, reduced_iter=5,
        display="off"):
    """Fit the time-warped curve model to curve data (the toolbox's ``quadstats_fit``).

    The data are those of the modules: T and X hold the times and values of every
    observation, curve after curve; NU[c] is the number of observations of curve c and J[s]
    the number of curves of subject s, curves stored subject after subject. An observation
    whose T or X is NaN is missing: dropped before the engine sees it and counted in
    ``missing``. The model of curve c of subject s is x(t) = mu_c(h_c^-1(t)) + noise with
    mu_c = B (M + C uC_s + D vD_c) and h_c the warping of theta_c = THETA0 + uW_s + vW_c;
    the subject effects u ~ N(0, SigmaU) and curve effects v ~ N(0, SigmaV) are integrated
    over node sets. Every step, formula and default is that of ``quadstats_fit``, so the two
    agree to rounding on the same data and node sets.

    Parameters
    ----------
    T, X : array_like, length NT
        Times and values, curve after curve (NaN: missing).
    NU : array_like, length NCV
        Observations per curve (whole counts adding up to NT).
    J : array_like, length NS
        Curves per subject (whole counts adding up to NCV).
    range : sequence of 2 floats, optional
        The model's time range [lo, hi] (default: [min(T), max(T)]).
    breakpoints : int, optional
        Interior breakpoints NK of the mean-curve spline (default 10).
    order : int, optional
        Spline order (default 4, cubic).
    knots : int, optional
        Warping knots NTH (default 3).
    amplitude : int or (int, int), optional
        Amplitude directions (KC, KD) of subjects and of curves (one number: both; default
        (1, 1); 0: none).
    nodes : int, optional
        Nodes NQ of each level (default 30).
    node_set : {"halton", "normal"} or (Zu, Zv), optional
        Scrambled Halton points through the normal quantile (default), normal draws, or
        explicit standard node sets of (knots + KC) x NQ and (knots + KD) x NQ.
    seed : int, optional
        Seed of the scrambling or draws (default 1).
    max_iter : int, optional
        Largest number of iterations, E-steps (default 50).
    tol : float, optional
        The fit stops when the log-likelihood changes by at most `tol` between iterations
        of the full stage (default 0.01).
    reduced_iter : int, optional
        Iterations of the model without amplitude effects before the full model (default 5).
    display : {"off", "iter", "final"}, optional
        Nothing, one line per iteration, or one line at the end (default "off").

    Returns
    -------
    FitResult
        Attributes M (NM,), SE, THETA0 (NTH,), C (NM, KC), D (NM, KD), SigmaU, SigmaV (the
        estimates); model ("full" or "reduced"), loglik (one per iteration), stage,
        iterations, converged, reason; EU (NS, NTH + KC), EV (NCV, NTH + KD), LOGLIK (NS,)
        at the estimates; theta (NCV, NTH), each curve's warping parameters; TREG (len(T),),
        the registered time of every observation (NaN where missing); subject (zero-based,
        per curve), NT, NS, NCV, missing, NU, J; meanknots, breakpoints; settings (RNG, NK,
        OR, NTH, KC, KD, NQ, NodeSet, Seed, Zu, Zv, MaxIter, Tol, ReducedIter); time.

    Raises
    ------
    TypeError, ValueError
        A bad argument or option (`InputError` or `InputTypeError` with the identifier
        ``quadstats:fit:<Option>`` of the toolbox and the argument's name).

    Examples
    --------
    >>> import numpy as np, quadstats
    >>> rng = np.random.default_rng(0)
    >>> T = np.tile(np.linspace(0, 1, 40), 12)
    >>> X = np.sin(2 * np.pi * T) + 0.1 * rng.standard_normal(T.size)
    >>> f = quadstats.fit(T, X, [40] * 12, [3] * 4, amplitude=0, nodes=8, knots=1)
    >>> bool(abs(f.SE - 0.1) < 0.02)
    True
    """
    options = dict(range=range, breakpoints=breakpoints, order=order, knots=knots,
                   amplitude=amplitude, nodes=nodes, node_set=node_set, seed=seed,
                   max_iter=max_iter, tol=tol, reduced_iter=reduced_iter, display=display)
    given = {"range"} if range is not None else set()
    if nodes is not None:
        given.add("nodes")
    return _run(T, X, NU, J, options, given)
