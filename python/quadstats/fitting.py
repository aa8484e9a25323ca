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
from quadstats._errors import InputError, InputTypeError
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


def _pinv(A):
    """Octave's pinv: the SVD, singular values above max(size) * s_max * eps inverted."""
    if A.size == 0:
        return np.zeros(A.shape[::-1])
    U, s, Vt = np.linalg.svd(A)
    tol = max(A.shape) * s[0] * np.finfo(float).eps
    keep = s > tol
    return (Vt[keep].T / s[keep]) @ U[:, keep].T


def _argmin_rows(J):
    """The column of the least value of each row, the first on ties; NaN never wins unless
    the whole row is NaN (then the first column), as Octave's min."""
    J = np.where(np.isnan(J), np.inf, J)
    return np.argmin(J, axis=1)


def _refine(D, P, S, theta, refit):
    with np.errstate(divide="ignore", invalid="ignore"):  # 0/0 is NaN, as in Octave
        return _refine_rounds(D, P, S, theta, refit)


def _refine_rounds(D, P, S, theta, refit):
    """Each curve's warping parameters and amplitude scores at their posterior mode (the
    toolbox's qs_fit_refine, step for step).

    Curve c with warping parameters th and amplitude scores g: Bc the basis at the registered
    times of th, r0 = x - Bc M, A = Bc [C D]; the criterion
    J(th, g) = |r0 - A g|^2 / (2 SE^2) + (th - THETA0)' Pt (th - THETA0) / 2 + g' Pg g / 2
    with Pt = pinv(SigmaU_w + SigmaV_w), Pg = pinv(blkdiag(SigmaU_a, SigmaV_a)); for each th,
    g = (A'A / SE^2 + Pg) \\ (A'r0 / SE^2) (Cramer's rule for KC + KD <= 2). Rounds
    r = 1..Refine: candidates th + h_r Lt z_k (z_0 = 0, z_k the first min(NQ, 16) columns of
    Zv(1:NTH, :), Lt = S(SigmaU_w + SigmaV_w), h_r = 0.5 * 0.7^((r-1) mod 10)); each curve
    keeps its candidate of least J (the lowest k on ties). With `refit`, after every round:
    without amplitude directions M = (sum Bc'Bc + ridge) \\ sum Bc'x, SE = sqrt(sum |x - Bc M|^2
    / NT); with them, direction j = (r-1) mod G of [C D] and M at once, the others held:
    Z = [Bc, g(c,j) Bc], y = x - sum_(i != j) g(c,i) Bc CD(:,i), [M; a] = (Z'Z + ridge) \\ Z'y
    (ridge 1e-10 trace(Z'Z) / (2 NM) I), SE = sqrt(|y - Z [M; a]|^2 / NT), then CD(:,j) = a/s,
    g(:,j) = g(:,j) s with s = sqrt(mean(a^2)) (unchanged when s = 0). When the amplitude
    blocks of SigmaU and SigmaV are all 0 (the fit ended before its full stage) the search runs
    as without amplitude directions and g is 0.
    Returns a dict: theta, g, M, SE, J, TREG, C, D.
    """
    nth = S.NTH
    KC, KD = P.C.shape[1], P.D.shape[1]
    G = KC + KD
    NM = S.NK + S.OR
    CD = np.hstack([P.C, P.D])
    Sw = P.SigmaU[:nth, :nth] + P.SigmaV[:nth, :nth]
    Pt = _pinv(Sw)
    Lt = _sqrtm_sym(Sw)
    Sg = scipy.linalg.block_diag(P.SigmaU[nth:, nth:], P.SigmaV[nth:, nth:])
    Pg = _pinv(Sg)
    Gall = G
    if G > 0 and not np.any(Sg):
        # amplitude effects without variance (a fit that ended before its full stage): the
        # warps alone are searched; the scores stay 0 and the directions as given
        G = 0
    Z = np.hstack([np.zeros((nth, 1)), S.Zv[:nth, :min(16, S.Zv.shape[1])]])
    K = Z.shape[1]
    ncv = D.NCV
    curve = np.repeat(np.arange(ncv), D.NU.astype(np.int64))
    M, SE = P.M, P.SE
    g = np.zeros((ncv, G))
    J = np.full(ncv, np.inf)
    th0 = P.THETA0.reshape(1, -1)
    nu = np.tile(D.NU, K)
    group = np.tile(curve, K) + np.repeat(np.arange(K) * ncv, D.NT)
    x = np.tile(D.X, K)
    for r in range(1, S.Refine + 1):
        h = 0.5 * 0.7 ** ((r - 1) % 10)
        # every candidate of every curve in one call: block k holds all curves under candidate k
        cand = np.vstack([theta + h * (Lt @ Z[:, k]).reshape(1, -1) for k in range(K)])
        treg = warp(np.tile(D.T, K), S.RNG, P.THETA0, cand, nu).TREG
        B = warp(treg, S.RNG, [], np.zeros((K * ncv, 0)), nu, S.NK, S.OR, M, np.eye(NM),
                 np.zeros((NM, 0))).CT
        r0 = x - B @ M
        A = B @ CD
        rr = np.bincount(group, weights=r0 ** 2, minlength=K * ncv)
        if G > 0:
            AA = np.zeros((K * ncv, G, G))
            Ar = np.zeros((K * ncv, G))
            for i in range(G):
                Ar[:, i] = np.bincount(group, weights=A[:, i] * r0, minlength=K * ncv)
                for j in range(i, G):
                    AA[:, i, j] = np.bincount(group, weights=A[:, i] * A[:, j],
                                              minlength=K * ncv)
                    AA[:, j, i] = AA[:, i, j]
            s2 = SE ** 2
            if G == 1:
                gc = (Ar / s2) / (AA[:, :, 0] / s2 + Pg)
            elif G == 2:
                h11 = AA[:, 0, 0] / s2 + Pg[0, 0]
                h12 = AA[:, 0, 1] / s2 + Pg[0, 1]
                h21 = AA[:, 1, 0] / s2 + Pg[1, 0]
                h22 = AA[:, 1, 1] / s2 + Pg[1, 1]
                det = h11 * h22 - h12 * h21
                b1 = Ar[:, 0] / s2
                b2 = Ar[:, 1] / s2
                gc = np.column_stack([(h22 * b1 - h12 * b2) / det, (h11 * b2 - h21 * b1) / det])
            else:
                gc = np.zeros((K * ncv, G))
                for q in range(K * ncv):
                    gc[q] = _solve(AA[q] / s2 + Pg, Ar[q] / s2)
            # |r0 - A g|^2 = r0'r0 - 2 g'A'r0 + g'A'A g
            quad = np.zeros(K * ncv)
            for i in range(G):
                for j in range(G):
                    quad = quad + gc[:, i] * AA[:, i, j] * gc[:, j]
            ss = rr - 2 * _row_sums(Ar * gc) + quad
            Jc = np.maximum(ss, 0) / (2 * s2) + _row_sums((gc @ Pg) * gc) / 2
        else:
            gc = np.zeros((K * ncv, 0))
            Jc = rr / (2 * SE ** 2)
        dt = cand - th0
        Jc = Jc + _row_sums((dt @ Pt) * dt) / 2
        best = _argmin_rows(Jc.reshape((ncv, K), order="F"))
        pick = best * ncv + np.arange(ncv)
        theta = cand[pick]
        g = gc[pick]
        J = Jc[pick]
        if refit:
            rows = np.isin(group, pick)
            Bk = B[rows]
            order = np.argsort(group[rows] % ncv, kind="stable")  # back into the data's order
            Bk = Bk[order]
            if G > 0:
                # M and direction j = (r-1) mod G at once, the other directions held:
                # x - sum_(i != j) g(curve, i) (Bk CD(:, i)) = Bk M + g(curve, j) (Bk CD(:, j))
                j = (r - 1) % G
                other = [i for i in range(G) if i != j]
                off = D.X - _row_sums((Bk @ CD[:, other]) * g[curve][:, other])
                Zm = np.hstack([Bk, Bk * g[curve, j][:, np.newaxis]])
                ZZ = Zm.T @ Zm
                sol = _solve(ZZ + 1e-10 * np.trace(ZZ) / (2 * NM) * np.eye(2 * NM), Zm.T @ off)
                M = sol[:NM]
                SE = math.sqrt(_plain_sum((off - Zm @ sol) ** 2) / D.NT)
                s = math.sqrt(_plain_sum(sol[NM:] ** 2) / NM)
                if s > 0 and math.isfinite(s):  # a direction without scores keeps its column
                    CD = CD.copy()
                    g = g.copy()
                    CD[:, j] = sol[NM:] / s
                    g[:, j] = g[:, j] * s
            else:
                BB = Bk.T @ Bk
                M = _solve(BB + 1e-10 * np.trace(BB) / NM * np.eye(NM), Bk.T @ D.X)
                SE = math.sqrt(_plain_sum((D.X - Bk @ M) ** 2) / D.NT)
    TREG = warp(D.T, S.RNG, P.THETA0, theta, D.NU).TREG
    if g.shape[1] < Gall:
        g = np.zeros((ncv, Gall))
    return {"theta": theta, "g": g, "M": M, "SE": SE, "J": J, "TREG": TREG,
            "C": CD[:, :KC], "D": CD[:, KC:]}


def _row_sums(A):
    """sum(A, 2) as a plain running sum over the columns."""
    out = np.zeros(A.shape[0])
    for j in range(A.shape[1]):
        out = out + A[:, j]
    return out


def _plain_sum(v):
    """sum(v) as a plain running sum (numpy's pairwise sum rounds differently)."""
    return float(np.cumsum(v)[-1]) if v.size else 0.0


def _g(v, fmt):
    """format(v, fmt), with NaN and Inf written as Octave writes them (right-aligned)."""
    if math.isfinite(v):
        return format(v, fmt)
    text = "NaN" if math.isnan(v) else ("Inf" if v > 0 else "-Inf")
    width = fmt.split(".")[0].rstrip("g")
    return text.rjust(int(width)) if width else text


def _stop_text(converged, change, S, NT):
    if converged:
        return (f"converged: the log-likelihood changed by {_g(change, '.3g')}, "
                f"{_g(change / NT, '.3g')} per observation, within the tolerance tol = "
                f"{_g(S.Tol, 'g')}")
    return f"not converged: the iteration limit max_iter = {S.MaxIter} was reached"


def _run(T, X, NU, J, options, given):
    started = time.perf_counter()
    D = fit_data("fit", T, X, NU, J)
    O = fit_options(D, options, given)
    S = SimpleNamespace(RNG=O.Range, NK=O.Breakpoints, OR=O.Order, NTH=O.Knots,
                        KC=O.Amplitude[0], KD=O.Amplitude[1], NQ=O.Nodes, NodeSet=O.NodeSet,
                        Seed=O.Seed, Zu=O.Zu, Zv=O.Zv, MaxIter=O.MaxIter, Tol=O.Tol,
                        ReducedIter=O.ReducedIter, Refine=O.Refine)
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
        small = abs(change) <= S.Tol * D.NT  # per observation; False for NaN
        last = (small and (full or not amplitude)) or it == S.MaxIter
        if last:
            converged = small and (full or not amplitude)
        if O.Display == "iter":
            line = (f"iter {it:3d}  {stage[-1]:<7s}  log-likelihood {loglik[-1]:14.6f}  change "
                    f"{_g(change, '12.4g')}  SE {_g(P.SE, '.6g')}")
            if last:
                line += "  (" + _stop_text(converged, change, S, D.NT) + ")"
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
                s = math.sqrt(_plain_sum(P.M ** 2) / NM)
                if s > 0 and math.isfinite(s):  # amplitude: a scaling of the mean curve to start
                    if KC > 0:
                        P.C[:, 0] = P.M / s
                    if KD > 0:
                        P.D[:, 0] = P.M / s
                P.SigmaU[nth:, nth:] = P.SE ** 2 / 2 * np.eye(KC)
                P.SigmaV[nth:, nth:] = P.SE ** 2 / 2 * np.eye(KD)
    # result: each curve's posterior mode, M and SE refitted to it
    EU = np.zeros((D.NS, nth + KC), order="F")
    EV = np.zeros((D.NCV, nth + KD), order="F")
    EU[:, :E["EU"].shape[1]] = E["EU"]
    EV[:, :E["EV"].shape[1]] = E["EV"]
    theta = P.THETA0[np.newaxis, :] + EU[D.subject, :nth] + EV[:, :nth]
    Rf = _refine(D, P, S, theta, True)
    TREG = np.full(D.keep.size, np.nan)
    TREG[D.keep] = Rf["TREG"]
    reason = _stop_text(converged, change, S, D.NT)
    result = FitResult(
        M=Rf["M"], SE=Rf["SE"], THETA0=P.THETA0, C=Rf["C"], D=Rf["D"],
        SigmaU=P.SigmaU, SigmaV=P.SigmaV,
        model=stage[-1], loglik=np.array(loglik), stage=stage, iterations=it,
        converged=converged, reason=reason, EU=EU, EV=EV, LOGLIK=E["LOGLIK"],
        theta=Rf["theta"], amplitude=Rf["g"], TREG=TREG,
        em=SimpleNamespace(M=P.M, SE=P.SE, C=P.C, D=P.D, theta=theta), subject=D.subject, NT=D.NT,
        NS=D.NS, NCV=D.NCV, missing=D.missing, NU=D.NU, J=D.J,
        meanknots=_mean_knots(P.THETA0, S.RNG),
        breakpoints=((np.arange(S.NK + 2) * (S.RNG[1] - S.RNG[0])) * (1 / (S.NK + 1))
                     + S.RNG[0]),
        settings=S, time=time.perf_counter() - started)
    if O.Display == "final":
        print(f"quadstats.fit: {it} iterations, log-likelihood {loglik[-1]:.6f}, SE "
              f"{_g(result.SE, '.6g')} after the search of each curve's mode: {reason}")
    sys.stdout.flush()
    return result


class FitResult(SimpleNamespace):
    """The result of `quadstats.fit`: estimates, log-likelihoods, posterior means, each
    curve's warping parameters and registered times, and the settings (see `fit`)."""


def fit(T, X, NU, J, *, range=None, breakpoints=15, order=4, knots=4, amplitude=(1, 1),
        nodes=None, node_set="halton", seed=1, max_iter=10, tol=0.01, reduced_iter=2,
        refine=30, display="off"):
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
        Interior breakpoints NK of the mean-curve spline (default 15).
    order : int, optional
        Spline order (default 4, cubic).
    knots : int, optional
        Warping knots NTH (default 4).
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
        Largest number of iterations, E-steps (default 10).
    tol : float, optional
        The fit stops when the log-likelihood changes by at most `tol` per observation
        (``tol * NT``) between iterations of the full stage (default 0.01).
    reduced_iter : int, optional
        Iterations of the model without amplitude effects before the full model (default 2).
    refine : int, optional
        Rounds of the search for each curve's posterior mode after the iterations (default
        30; 0: the E-step's posterior means).
    display : {"off", "iter", "final"}, optional
        Nothing, one line per iteration, or one line at the end (default "off").

    Returns
    -------
    FitResult
        Attributes M (NM,), SE, THETA0 (NTH,), C (NM, KC), D (NM, KD), SigmaU, SigmaV (the
        estimates); model ("full" or "reduced"), loglik (one per iteration), stage,
        iterations, converged, reason; EU (NS, NTH + KC), EV (NCV, NTH + KD), LOGLIK (NS,)
        at the last E-step; theta (NCV, NTH) and amplitude (NCV, KC + KD), each curve's
        warping parameters and amplitude scores at its posterior mode, with M and SE refitted
        to them; em (M, SE and theta of the last E-step); TREG (len(T),), the registered time
        of every observation (NaN where missing); subject (zero-based,
        per curve), NT, NS, NCV, missing, NU, J; meanknots, breakpoints; settings (RNG, NK,
        OR, NTH, KC, KD, NQ, NodeSet, Seed, Zu, Zv, MaxIter, Tol, ReducedIter, Refine); time.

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
                   max_iter=max_iter, tol=tol, reduced_iter=reduced_iter, refine=refine,
                   display=display)
    given = {"range"} if range is not None else set()
    if nodes is not None:
        given.add("nodes")
    return _run(T, X, NU, J, options, given)


class RegisterResult(SimpleNamespace):
    """The result of `quadstats.register` (see there)."""


_FIT_FIELDS = ("M", "SE", "THETA0", "C", "D", "SigmaU", "SigmaV", "settings", "model")


def register(fit, T, X, NU, J):
    """Each curve's warping function and registered times under a fitted model (the
    toolbox's ``quadstats_register``).

    The model is not changed: one E-step at the fitted parameters (the fit's node sets; the
    reduced model when the fit has no amplitude directions) gives every curve's posterior
    mean warping parameters, which the fit's search (``settings.Refine`` rounds, M and SE
    kept) moves to each curve's posterior mode. On the fitted data the result is close to the
    fit's own theta and TREG (not equal: the fit refits M and SE during its search).

    Parameters
    ----------
    fit : FitResult
        The result of `quadstats.fit`.
    T, X, NU, J : array_like
        Curves in the layout of `quadstats.fit` (the fitted data or new curves and
        subjects), NaN marking a missing observation; times within the fitted range.

    Returns
    -------
    RegisterResult
        theta (NCV, NTH) and amplitude (NCV, KC + KD): each curve's warping parameters and
        amplitude scores; EU, EV, LOGLIK: the E-step's posterior means and each subject's
        log-likelihood at the fitted parameters; TREG (len(T),): the registered time of every
        observation (NaN where missing); tgrid (101,): lo to hi in steps of (hi - lo) / 100;
        W (101, NCV): each curve's warping function at tgrid; missing.

    Raises
    ------
    TypeError, ValueError
        `fit` is not a fit's result; a bad argument (identifiers ``quadstats:register:*``).

    Examples
    --------
    >>> import numpy as np, quadstats
    >>> T = np.tile(np.linspace(0, 1, 30), 8)
    >>> X = np.sin(2 * np.pi * T)
    >>> f = quadstats.fit(T, X, [30] * 8, [2] * 4, amplitude=0, nodes=6, knots=1,
    ...                   breakpoints=4, max_iter=3, refine=2)
    >>> r = quadstats.register(f, T, X, [30] * 8, [2] * 4)
    >>> r.W.shape, bool(np.nanmax(np.abs(r.TREG - f.TREG)) < 0.05)
    ((101, 8), True)
    """
    if not all(hasattr(fit, name) for name in _FIT_FIELDS):
        raise InputTypeError(f"fit must be the result of quadstats.fit (with the fields "
                             f"{', '.join(_FIT_FIELDS)}).", "quadstats:register:fit", "fit")
    S = fit.settings
    D = fit_data("register", T, X, NU, J)
    out = np.flatnonzero((D.T < S.RNG[0]) | (D.T > S.RNG[1]))
    if out.size:
        raise InputError(f"T must lie in the fitted range [{S.RNG[0]:g}, {S.RNG[1]:g}]; an "
                         f"observed time is {D.T[out[0]]:g}.", "quadstats:register:T", "T")
    P = SimpleNamespace(M=np.ravel(fit.M), SE=float(fit.SE), THETA0=np.ravel(fit.THETA0),
                        C=fit.C, D=fit.D, SigmaU=fit.SigmaU, SigmaV=fit.SigmaV)
    if getattr(fit, "em", None) is not None:
        P.M, P.SE = fit.em.M, fit.em.SE  # the E-step at the parameters it was fitted with
        if getattr(fit.em, "C", None) is not None:
            P.C, P.D = fit.em.C, fit.em.D
    nth = S.NTH
    E = _fit_estep(D, P, S, fit.model == "full")
    EU = np.zeros((D.NS, nth + S.KC), order="F")
    EV = np.zeros((D.NCV, nth + S.KD), order="F")
    EU[:, :E["EU"].shape[1]] = E["EU"]
    EV[:, :E["EV"].shape[1]] = E["EV"]
    theta = P.THETA0[np.newaxis, :] + EU[D.subject, :nth] + EV[:, :nth]
    P.M, P.SE, P.C, P.D = np.ravel(fit.M), float(fit.SE), fit.C, fit.D
    R = _refine(D, P, S, theta, False)
    TREG = np.full(D.keep.size, np.nan)
    TREG[D.keep] = R["TREG"]
    tgrid = S.RNG[0] + (S.RNG[1] - S.RNG[0]) * np.arange(101) / 100
    w = warp(np.tile(tgrid, D.NCV), S.RNG, P.THETA0, R["theta"], np.full(D.NCV, 101.0)).W
    return RegisterResult(theta=R["theta"], amplitude=R["g"], EU=EU, EV=EV, LOGLIK=E["LOGLIK"],
                          TREG=TREG, tgrid=tgrid, W=w.reshape((101, D.NCV), order="F"),
                          missing=D.missing)
