"""Data simulated from the model for the fit tests, and quadstats_fit run through octave-cli on
the same data and options for the comparison with quadstats.fit."""

import subprocess
import tempfile
from pathlib import Path

import numpy as np

import octave_runner
import quadstats

# The toolbox option name of each keyword of quadstats.fit.
OCTAVE_NAMES = {"range": "Range", "breakpoints": "Breakpoints", "order": "Order",
                "knots": "Knots", "amplitude": "Amplitude", "nodes": "Nodes",
                "node_set": "NodeSet", "seed": "Seed", "max_iter": "MaxIter", "tol": "Tol",
                "reduced_iter": "ReducedIter", "refine": "Refine", "display": "Display"}

# Fields of the two results compared value by value.
ESTIMATES = ("M", "SE", "THETA0", "C", "D", "SigmaU", "SigmaV", "loglik", "EU", "EV", "LOGLIK",
             "theta", "amplitude", "TREG", "meanknots", "breakpoints", "em.M", "em.SE",
             "em.theta")


def simulate(seed, *, NS=10, curves=3, obs=40, lo=0.0, hi=1.0, nk=6, nth=2, se=0.1,
             warp_sd=(0.25, 0.15), amp_sd=(0.3, 0.15), irregular=False):
    """Curves of the model itself: per subject warping offsets uW ~ N(0, warp_sd[0]^2) and an
    amplitude score uC ~ N(0, amp_sd[0]^2) on the direction C = 1 (a vertical shift), per curve
    vW, vD likewise; THETA0 = 0; x = B(treg) (M + C uC + D vD) + N(0, se^2) with treg the
    registered time of t under the curve's warping (quadstats.warp). Returns a dict with the
    data (T, X, NU, J) and the truth (M, theta, se, range)."""
    rng = np.random.default_rng(seed)
    NCV = NS * curves
    NM = nk + 4
    g = np.arange(NM) / (NM - 1)
    M = np.sin(2.0 * np.pi * g) + 0.5 * g
    if irregular:
        T = np.concatenate([np.sort(lo + (hi - lo) * rng.uniform(size=obs)) for _ in range(NCV)])
    else:
        T = np.tile(np.linspace(lo, hi, obs), NCV)
    NU = np.full(NCV, float(obs))
    J = np.full(NS, float(curves))
    subject = np.repeat(np.arange(NS), curves)
    uW = warp_sd[0] * rng.standard_normal((NS, nth))
    vW = warp_sd[1] * rng.standard_normal((NCV, nth))
    theta = uW[subject] + vW
    amp = amp_sd[0] * rng.standard_normal(NS)[subject] + amp_sd[1] * rng.standard_normal(NCV)
    treg = quadstats.warp(T, [lo, hi], np.zeros(nth), theta, NU).TREG
    mu = quadstats.warp(treg, [lo, hi], [], np.zeros((NCV, 0)), NU, nk, 4, M).MU
    X = mu + np.repeat(amp, obs) + se * rng.standard_normal(T.size)
    return {"T": T, "X": X, "NU": NU, "J": J, "M": M, "theta": theta, "se": se,
            "range": (lo, hi), "nk": nk, "nth": nth}


def _literal(value):
    """An Octave expression for an option value (numbers, texts, pairs)."""
    if isinstance(value, str):
        return "'" + value + "'"
    a = np.atleast_1d(np.asarray(value, dtype=np.float64))
    return "[" + " ".join(repr(float(v)) for v in a) + "]"


REGISTERED = ("theta", "amplitude", "EU", "EV", "LOGLIK", "TREG", "tgrid", "W")


def run_octave_fit(T, X, NU, J, options, register=False):
    """quadstats_fit on the same data and options in octave-cli: a dict of the result's
    fields (arrays as Octave gives them: M, SE, ... as columns or matrices; stage as a list
    of texts; iterations, converged, missing) and settings.Zu, .Zv as Zu, Zv; with
    `register`, also quadstats_register of the fit on the same data (its fields as
    "reg.theta", ...)."""
    with tempfile.TemporaryDirectory(prefix="qs_py_fit_") as folder:
        folder = Path(folder)
        arrays = [np.asarray(v, dtype=np.float64).reshape(-1, 1) for v in (T, X, NU, J)]
        pairs = []
        for name, value in options.items():
            if name == "node_set" and isinstance(value, (tuple, list)):
                for k, z in enumerate(value):
                    arrays.append(np.asarray(z, dtype=np.float64))
                pairs.append("'NodeSet', {in{5}, in{6}}")
            else:
                pairs.append(f"'{OCTAVE_NAMES[name]}', {_literal(value)}")
        octave_runner._write_arrays(folder / "in.bin", arrays)
        fields = ESTIMATES
        script = f"""
addpath('{octave_runner.mex_dir()}'); addpath('{octave_runner.REPOSITORY / 'toolbox'}');
addpath('{octave_runner.HERE}');
in = qs_py_read_arrays('{folder / 'in.bin'}');
f = quadstats_fit(in{{1}}, in{{2}}, in{{3}}, in{{4}}{''.join(', ' + p for p in pairs)});
out = {{{', '.join('f.' + n for n in fields)}, f.settings.Zu, f.settings.Zv, ...
       f.iterations, double(f.converged), f.missing, double(strcmp(f.stage, 'full'))}};
if {int(bool(register))}
  r = quadstats_register(f, in{{1}}, in{{2}}, in{{3}}, in{{4}});
  out = [out, {{{', '.join('r.' + n for n in REGISTERED)}}}];
end
qs_py_write_arrays('{folder / 'out.bin'}', out);
"""
        proc = subprocess.run([octave_runner.octave_cli(), "--norc", "--no-gui", "--quiet",
                               "--eval", script], capture_output=True, text=True, timeout=900)
        if not (folder / "out.bin").exists():
            raise RuntimeError(f"octave-cli failed ({proc.returncode}):\n{proc.stderr[-3000:]}")
        out = octave_runner._read_arrays(folder / "out.bin")
        result = dict(zip(fields, out))
        n = len(fields)
        result["Zu"], result["Zv"] = out[n], out[n + 1]
        result["iterations"] = int(out[n + 2].item())
        result["converged"] = bool(out[n + 3].item())
        result["missing"] = int(out[n + 4].item())
        result["stage"] = ["full" if v else "reduced" for v in out[n + 5].ravel()]
        result["stdout"] = proc.stdout
        if register:
            result.update(zip(("reg." + n for n in REGISTERED), out[n + 6:]))
        return result


def octave_simulate(seed, ns, ncurves, nobs, se):
    """The data set of the Octave fit test: tests/octave/fit_simulate.m in octave-cli (None
    without octave-cli). A dict: T, X, NU, J and the truth M, NK, OR, THETA0, theta, amp."""
    if octave_runner.available():
        return None
    with tempfile.TemporaryDirectory(prefix="qs_py_sim_") as folder:
        out = Path(folder, "sim.bin")
        tests_octave = octave_runner.REPOSITORY / "tests" / "octave"
        script = (f"addpath('{octave_runner.mex_dir()}'); addpath('{tests_octave}'); "
                  f"addpath('{octave_runner.HERE}'); "
                  f"d = fit_simulate({seed}, {ns}, {ncurves}, {nobs}, {se}); t = d.truth; "
                  f"qs_py_write_arrays('{out}', {{d.T, d.X, d.NU, d.J, t.M, t.NK, t.OR, "
                  f"t.THETA0, t.theta, t.amp}});")
        subprocess.run([octave_runner.octave_cli(), "--norc", "--no-gui", "--quiet", "--eval",
                        script], capture_output=True, timeout=300)
        a = octave_runner._read_arrays(out)
    return {"T": a[0].ravel(), "X": a[1].ravel(), "NU": a[2].ravel(), "J": a[3].ravel(),
            "M": a[4].ravel(), "NK": int(a[5].item()), "OR": int(a[6].item()),
            "THETA0": a[7].ravel(), "theta": a[8], "amp": a[9].ravel(), "se": se}


def model_simulate(seed, ns, ncurves, nobs, se, truth=None):
    """The model and sizes of fit_simulate.m with NumPy's generator (its own draws). truth
    (optional, e.g. a fit's estimates) holds M, THETA0, SigmaU, SigmaV, C, D, NK, OR; without
    it a cubic mean with two bumps (NK = 8), THETA0 = 0 (3 knots), subject and curve warping
    SD 0.3 and 0.15 per Jupp coordinate, vertical shifts of SD 0.2 and 0.08. The effects are
    centred over subjects and over curves; times are sorted uniform draws on [0, 1]."""
    rng = np.random.default_rng(seed)
    if truth is None:
        g = (np.arange(1, 13) - 2) / 9
        truth = {"NK": 8, "OR": 4, "THETA0": np.zeros(3),
                 "M": 0.5 + 1.2 * np.exp(-((g - 0.3) / 0.12) ** 2)
                 + 0.7 * np.exp(-((g - 0.7) / 0.12) ** 2),
                 "SigmaU": np.diag([0.3 ** 2] * 3 + [0.2 ** 2]),
                 "SigmaV": np.diag([0.15 ** 2] * 3 + [0.08 ** 2]),
                 "C": np.ones((12, 1)), "D": np.ones((12, 1))}
    THETA0 = np.ravel(truth["THETA0"])
    nth, ncv = THETA0.size, ns * ncurves
    u = np.linalg.cholesky(truth["SigmaU"] + 1e-14 * np.eye(truth["SigmaU"].shape[0])) @ \
        rng.standard_normal((truth["SigmaU"].shape[0], ns))
    v = np.linalg.cholesky(truth["SigmaV"] + 1e-14 * np.eye(truth["SigmaV"].shape[0])) @ \
        rng.standard_normal((truth["SigmaV"].shape[0], ncv))
    u -= u.mean(axis=1, keepdims=True)
    v -= v.mean(axis=1, keepdims=True)
    subject = np.repeat(np.arange(ns), ncurves)
    theta = THETA0 + u[:nth, subject].T + v[:nth].T
    T = np.sort(rng.uniform(size=(nobs, ncv)), axis=0).ravel(order="F")
    NU = np.full(ncv, float(nobs))
    treg = quadstats.warp(T, [0, 1], THETA0, theta, NU).TREG
    w = quadstats.warp(treg, [0, 1], [], np.zeros((ncv, 0)), NU, truth["NK"], truth["OR"],
                       truth["M"], truth["C"], truth["D"])
    curve = np.repeat(np.arange(ncv), nobs)
    amp = np.sum(w.CT * u[nth:, subject[curve]].T, axis=1) + \
        np.sum(w.DT * v[nth:, curve].T, axis=1)
    X = w.MU + amp + se * rng.standard_normal(T.size)
    return {"T": T, "X": X, "NU": NU, "J": np.full(ns, float(ncurves)),
            "M": np.ravel(truth["M"]), "NK": truth["NK"], "OR": truth["OR"], "THETA0": THETA0,
            "theta": theta, "amp": amp, "se": se}


def mean_curve(M, nk, order, t):
    """The spline of coefficients M on [0, 1] at t."""
    t = np.asarray(t, dtype=np.float64)
    return quadstats.warp(t, [0, 1], [], np.zeros((1, 0)), [t.size], nk, order, M).MU


def warp_error(THETA0a, thetaa, THETA0b, thetab):
    """Mean over curves of the L2 distance on [0, 1] between two sets of warping functions,
    each first composed with the inverse of its own pointwise mean (tests/octave/
    fit_warp_error.m). Trapezoid rule on 401 points."""
    tg = np.linspace(0.0, 1.0, 401)

    def warps(THETA0, theta):
        ncv = theta.shape[0]
        w = quadstats.warp(np.tile(tg, ncv), [0, 1], THETA0, theta, np.full(ncv, 401.0)).W
        return w.reshape((401, ncv), order="F")

    def gauged(W):
        wbar = W.mean(axis=1)
        wu, keep = np.unique(wbar[::-1], return_index=True)  # the last of equal values
        keep = wbar.size - 1 - keep
        x, y = wu, tg[keep]
        ginv = np.interp(tg, x, y)
        lo, hi = tg < x[0], tg > x[-1]  # linear extrapolation beyond the ends
        ginv[lo] = y[0] + (tg[lo] - x[0]) * (y[1] - y[0]) / (x[1] - x[0])
        ginv[hi] = y[-1] + (tg[hi] - x[-1]) * (y[-1] - y[-2]) / (x[-1] - x[-2])
        g = np.clip(ginv, 0.0, 1.0)
        return np.column_stack([np.interp(g, tg, W[:, c]) for c in range(W.shape[1])])

    d = gauged(warps(THETA0a, thetaa)) - gauged(warps(THETA0b, thetab))
    return float(np.mean(np.sqrt(np.trapz(d ** 2, tg, axis=0))))
