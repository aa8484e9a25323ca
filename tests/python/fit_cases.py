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
                "reduced_iter": "ReducedIter", "display": "Display"}

# Fields of the two results compared value by value.
ESTIMATES = ("M", "SE", "THETA0", "C", "D", "SigmaU", "SigmaV", "loglik", "EU", "EV", "LOGLIK",
             "theta", "TREG", "meanknots", "breakpoints")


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


def run_octave_fit(T, X, NU, J, options):
    """quadstats_fit on the same data and options in octave-cli: a dict of the result's
    fields (arrays as Octave gives them: M, SE, ... as columns or matrices; stage as a list
    of texts; iterations, converged, missing) and settings.Zu, .Zv as Zu, Zv."""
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
        return result
