"""quadstats.plot: the toolbox's figure of a fit from Python, drawn without a display. The six
panels with their titles, what they draw (the curves' registered times and warping functions
are those of quadstats.register, the mean curve that of the fit), the PNG, every bad
argument and option."""

import os
import subprocess
import sys

import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib")

import quadstats  # noqa: E402
from fit_cases import simulate  # noqa: E402

DATA = simulate(17, NS=5, curves=3, obs=30)
ARGS = (DATA["T"], DATA["X"], DATA["NU"], DATA["J"])
TITLES = ["Raw curves (5 subjects, 15 curves)", "Registered curves and the fitted mean",
          "Warping functions", "Mean curve and amplitude directions",
          "Log-likelihood by iteration", "Summary"]


@pytest.fixture(scope="module")
def fit():
    return quadstats.fit(*ARGS, nodes=8, knots=2, breakpoints=5, max_iter=5, refine=2)


def test_panels_and_what_they_draw(fit):
    fig = quadstats.plot(fit, *ARGS, visible=False)
    ax = fig.axes
    assert [a.get_title() for a in ax] == TITLES
    reg = quadstats.register(fit, *ARGS)
    # panel 1: the 15 curves, the grey ones as one line broken by NaN, three subjects (9
    # curves) in colour; panel 2 the same at the registered times, then the mean
    colour = [ln for ln in ax[0].lines if ln.get_color() != (0.78, 0.78, 0.78)]
    assert len(colour) == 9 and len(ax[0].lines) == 10
    drawn_times = np.concatenate([ln.get_xdata() for ln in ax[1].lines[1:10]])
    shown = np.isin(np.repeat(np.repeat(np.arange(1, 6), 3), 30), [1, 3, 5])
    assert np.array_equal(drawn_times, reg.TREG[shown])
    t = np.linspace(0, 1, 201)
    mu = quadstats.warp(t, [0, 1], [], np.zeros((1, 0)), [201], 5, 4, fit.M).MU
    assert np.allclose(ax[1].lines[-1].get_ydata(), mu)
    # panel 3: every curve's warping function and the identity
    assert len(ax[2].lines) == 16
    W = quadstats.warp(np.tile(t, 15), [0, 1], fit.THETA0, reg.theta, [201] * 15).W
    assert np.allclose(np.concatenate([ln.get_ydata() for ln in ax[2].lines[:15]]).reshape(-1),
                       W.reshape((201, 15), order="F")[:, [3, 4, 5, 9, 10, 11, 0, 1, 2, 6, 7, 8,
                                                           12, 13, 14]].ravel(order="F"))
    # panel 4: the mean and +/- 2 SD of each direction; panel 5: one marker per iteration
    assert len(ax[3].lines) == 1 + 2 * (fit.C.shape[1] + fit.D.shape[1])
    assert [t.get_text() for t in ax[3].get_legend().get_texts()] == [
        "mean curve", "subject direction 1, +/- 2 SD", "curve direction 1, +/- 2 SD"]
    marks = sum(len(ln.get_xdata()) for ln in ax[4].lines[1:])
    assert marks == fit.iterations
    summary = [t.get_text() for t in ax[5].texts]
    assert summary[:3] == ["5 subjects, 15 curves", "450 observations", "range [0, 1]"]
    assert f"noise SD {fit.SE:.4g}" in summary


def test_without_data_and_with_chosen_subjects(fit):
    fig = quadstats.plot(fit, visible=False, subjects=[2])
    ax = fig.axes
    assert ax[0].get_title() == "Raw curves" and ax[1].get_title() == "Registered curves"
    assert ax[0].texts[0].get_text() == "Raw curves: pass T, X, NU, J to draw them"
    coloured = [ln for ln in ax[2].lines[:-1] if ln.get_color() != (0.78, 0.78, 0.78)]
    assert len(coloured) == 3  # the three curves of subject 2
    fig = quadstats.plot(fit, *ARGS, visible=False, subjects=[])
    assert len(fig.axes[0].lines) == 1  # every curve in grey


def test_png_without_a_display(fit, tmp_path):
    """In a child without DISPLAY and with no backend chosen: the PNG of the given size."""
    script = (
        "import sys, numpy as np, quadstats\n"
        "sys.path.insert(0, %r)\n"
        "from fit_cases import simulate\n"
        "d = simulate(17, NS=5, curves=3, obs=30)\n"
        "f = quadstats.fit(d['T'], d['X'], d['NU'], d['J'], nodes=8, knots=2, breakpoints=5,\n"
        "                  max_iter=3, refine=1)\n"
        "quadstats.plot(f, d['T'], d['X'], d['NU'], d['J'], file=%r, size=(600, 400),\n"
        "               resolution=50)\n"
        "import matplotlib.pyplot as plt\n"
        "print(len(plt.get_fignums()))\n"
    ) % (os.path.dirname(__file__), str(tmp_path / "out" / "fit.png"))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "MPLBACKEND")}
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=env, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "0"  # nothing left open in pyplot
    png = (tmp_path / "out" / "fit.png").read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
    assert (width, height) == (600, 400)


# (id, arguments after fit, options, exception, identifier)
BAD = [
    ("three_arrays", ARGS[:3], {}, ValueError, "quadstats:plot:data"),
    ("file", (), {"file": 3}, TypeError, "quadstats:plot:File"),
    ("visible", (), {"visible": "on"}, ValueError, "quadstats:plot:Visible"),
    ("subjects", (), {"subjects": [0]}, ValueError, "quadstats:plot:Subjects"),
    ("subjects_fraction", (), {"subjects": [1.5]}, ValueError, "quadstats:plot:Subjects"),
    ("resolution", (), {"resolution": 0}, ValueError, "quadstats:plot:Resolution"),
    ("size", (), {"size": (100,)}, ValueError, "quadstats:plot:Size"),
]


@pytest.mark.parametrize("cid,args,opts,exc,ident", BAD, ids=[b[0] for b in BAD])
def test_bad_arguments_and_options(fit, cid, args, opts, exc, ident):
    with pytest.raises(exc) as info:
        quadstats.plot(fit, *args, **opts)
    assert info.value.identifier == ident


def test_not_a_fit():
    with pytest.raises(TypeError) as info:
        quadstats.plot({"M": 1})
    assert info.value.identifier == "quadstats:plot:fit"
