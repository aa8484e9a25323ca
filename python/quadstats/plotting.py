"""One figure of a fitted model and its data (the toolbox's quadstats_plot), drawn with
matplotlib; it needs no display: without `visible` the figure is a plain
matplotlib.figure.Figure on the Agg canvas, never registered with pyplot."""

import math
import os

import numpy as np

from quadstats._errors import InputError, InputTypeError
from quadstats.fitting import register
from quadstats.warping import warp

_COLOURS = np.array([[0.00, 0.45, 0.74], [0.85, 0.33, 0.10], [0.47, 0.67, 0.19],
                     [0.49, 0.18, 0.56], [0.93, 0.69, 0.13], [0.30, 0.75, 0.93]])
_GREY = (0.78, 0.78, 0.78)
_STYLES = ("-", "--", ":", "-.")
_NEED = ("M", "SE", "THETA0", "C", "D", "SigmaU", "SigmaV", "theta", "J", "loglik", "stage",
         "converged", "settings")


def _options(file, visible, subjects, resolution, size):
    if file is not None and not isinstance(file, (str, os.PathLike)):
        raise InputTypeError(f"Option file must be a file name (text); it is a "
                             f"{type(file).__name__}.", "quadstats:plot:File", "file")
    if visible is not None and not isinstance(visible, bool):
        raise InputError("Option visible must be True or False.", "quadstats:plot:Visible",
                         "visible")
    if subjects is not None:
        s = np.atleast_1d(np.asarray(subjects))
        if s.dtype.kind not in "iuf" or np.any(s != np.round(s)) or np.any(s < 1):
            raise InputError("Option subjects must hold subject indices (whole numbers >= 1, "
                             "counted from 1 as in the toolbox).", "quadstats:plot:Subjects",
                             "subjects")
        subjects = [int(v) for v in s]
    if isinstance(resolution, bool) or not isinstance(resolution, (int, float)) or \
            not math.isfinite(resolution) or resolution <= 0:
        raise InputError("Option resolution must be a positive number (dots per inch).",
                         "quadstats:plot:Resolution", "resolution")
    try:
        sz = np.asarray(size, dtype=np.float64).ravel()
    except (TypeError, ValueError):
        sz = np.zeros(0)
    if sz.size != 2 or not np.all(np.isfinite(sz) & (sz > 0)):
        raise InputError("Option size must be (width, height) in pixels.", "quadstats:plot:Size",
                         "size")
    return subjects, int(round(resolution)), sz


def _curves(ax, T, X, NU, subj, shown, colour_of):
    """Each curve as a line: the grey ones first, the subjects shown in colour on top."""
    first = np.concatenate([[0], np.cumsum(NU[:-1])]).astype(int) if NU.size else NU
    xs, ys = [], []
    for c in range(NU.size):
        if subj[c] not in shown:
            r = slice(first[c], first[c] + int(NU[c]))
            xs += [T[r], [np.nan]]
            ys += [X[r], [np.nan]]
    if xs:
        ax.plot(np.concatenate(xs), np.concatenate(ys), "-", color=_GREY)
    for c in range(NU.size):
        if subj[c] in shown:
            r = slice(first[c], first[c] + int(NU[c]))
            ax.plot(T[r], X[r], "-", color=colour_of(subj[c]), linewidth=1.2)


def _no_curves(ax, what):
    ax.text(0.5, 0.5, f"{what}: pass T, X, NU, J to draw them", transform=ax.transAxes,
            horizontalalignment="center")
    ax.set_title(what)


def _summary(fit, ns, ncv, have_data, T):
    S = fit.settings
    lines = [f"{ns} subjects, {ncv} curves"]
    if have_data:
        lines.append(f"{T.size} observations")
    lines.append(f"range [{S.RNG[0]:g}, {S.RNG[1]:g}]")
    lines.append(f"mean curve: order {S.OR}, {S.NK} interior breakpoints")
    lines.append(f"{np.size(fit.THETA0)} warping knots; {fit.C.shape[1]} x {fit.D.shape[1]} "
                 f"amplitude directions")
    if hasattr(S, "NQ"):
        lines.append(f"{S.NQ} nodes per level")
    lines.append(f"noise SD {fit.SE:.4g}")
    lines.append(f"{np.size(fit.loglik)} iterations, converged: "
                 f"{'yes' if fit.converged else 'no'}")
    if np.size(fit.loglik):
        lines.append(f"log-likelihood {float(np.ravel(fit.loglik)[-1]):.2f}")
    if hasattr(fit, "time"):
        lines.append(f"fitted in {fit.time:.1f} s")
    return lines


def plot(fit, T=None, X=None, NU=None, J=None, *, file=None, visible=None, subjects=None,
         resolution=100, size=(1500, 900)):
    """One figure of a fitted model and its data (the toolbox's ``quadstats_plot``).

    Six panels: 1. the raw curves, X against T; 2. the registered curves (the registered
    times of `quadstats.register`) with the fitted mean curve; 3. the warping functions
    (template time to observed time) of every curve, the identity dashed; 4. the fitted mean
    curve with its amplitude directions (the mean plus and minus two standard deviations of
    the scores of each direction of the subjects, C, and of the curves, D); 5. the
    log-likelihood by iteration (reduced and full model marked); 6. a summary. A few subjects
    are drawn in colour in panels 1 to 3, the other curves in grey. Without T, X, NU, J the
    warping functions are those of the fitted curves and panels 1 and 2 say that no curves
    were given.

    Parameters
    ----------
    fit : FitResult
        The result of `quadstats.fit`.
    T, X, NU, J : array_like, optional
        Curves in the layout of the fit (all four or none).
    file : str or path, optional
        A PNG file to write the figure to.
    visible : bool, optional
        True: the figure is made by ``matplotlib.pyplot`` (so ``plt.show()`` shows it);
        False: a plain Figure on the Agg canvas, no display needed. Default: False when a
        file is given, else True.
    subjects : sequence of int, optional
        The subjects drawn in colour, counted from 1 as in the toolbox (default three spread
        over the subjects; ``[]`` draws every curve in grey).
    resolution : float, optional
        Dots per inch of the PNG (default 100).
    size : (float, float), optional
        Figure size in pixels (width, height) (default (1500, 900)).

    Returns
    -------
    matplotlib.figure.Figure
        The figure.

    Raises
    ------
    TypeError, ValueError
        `fit` not a fit's result, curves not given as four arrays, a bad option
        (identifiers ``quadstats:plot:*``).

    Examples
    --------
    >>> import numpy as np, quadstats
    >>> T = np.tile(np.linspace(0, 1, 30), 8)
    >>> f = quadstats.fit(T, np.sin(2 * np.pi * T), [30] * 8, [2] * 4, amplitude=0, nodes=6,
    ...                   knots=1, breakpoints=4, max_iter=3, refine=1)
    >>> fig = quadstats.plot(f, visible=False)
    >>> [ax.get_title() for ax in fig.axes][2]
    'Warping functions'
    """
    if not all(hasattr(fit, name) for name in _NEED):
        raise InputTypeError(f"Argument fit must be the result of quadstats.fit (with the "
                             f"fields {', '.join(_NEED)}).", "quadstats:plot:fit", "fit")
    given = [v is not None for v in (T, X, NU, J)]
    have_data = any(given)
    if have_data and not all(given):
        raise InputError(f"The curves must be given as T, X, NU, J (four arguments after "
                         f"fit); {sum(given)} given.", "quadstats:plot:data", None)
    subjects, resolution, size = _options(file, visible, subjects, resolution, size)
    if visible is None:
        visible = file is None

    S = fit.settings
    lo, hi = float(S.RNG[0]), float(S.RNG[1])
    tg = np.linspace(lo, hi, 201)
    if have_data:
        reg = register(fit, T, X, NU, J)
        theta = reg.theta
        T = np.ravel(np.asarray(T, dtype=np.float64))
        X = np.ravel(np.asarray(X, dtype=np.float64))
        NU = np.fix(np.ravel(np.asarray(NU, dtype=np.float64)))
        Jc = np.fix(np.ravel(np.asarray(J, dtype=np.float64)))
    else:
        theta = fit.theta
        T = X = NU = np.zeros(0)
        Jc = np.ravel(np.asarray(fit.J, dtype=np.float64))
    ncv = theta.shape[0]
    ns = Jc.size
    subj_of_curve = np.repeat(np.arange(1, ns + 1), Jc.astype(int))
    Wg = warp(np.tile(tg, ncv), S.RNG, fit.THETA0, theta,
              np.full(ncv, float(tg.size))).W.reshape((tg.size, ncv), order="F")
    kc, kd = fit.C.shape[1], fit.D.shape[1]
    sv = warp(tg, S.RNG, [], np.zeros((1, 0)), [tg.size], S.NK, S.OR, fit.M, fit.C, fit.D)
    mu, ct, dt = sv.MU, sv.CT, sv.DT
    nth = np.size(fit.THETA0)
    sdc = np.sqrt(np.diag(fit.SigmaU[nth:nth + kc, nth:nth + kc]))
    sdd = np.sqrt(np.diag(fit.SigmaV[nth:nth + kd, nth:nth + kd]))
    if subjects is None:
        subjects = sorted(set(int(v) for v in np.round(np.linspace(1, ns, min(3, ns)))))
    shown = [s for s in subjects if 1 <= s <= ns]

    def colour_of(s):
        return tuple(_COLOURS[shown.index(s) % len(_COLOURS)])

    figsize = (size[0] / resolution, size[1] / resolution)
    if visible:
        import matplotlib.pyplot as plt
        fig = plt.figure(figsize=figsize, dpi=resolution, facecolor="w")
    else:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
        fig = Figure(figsize=figsize, dpi=resolution, facecolor="w")
        FigureCanvasAgg(fig)
    ax = fig.subplots(2, 3).ravel()
    fig.subplots_adjust(hspace=0.35)  # room for the lower titles below the upper labels

    if have_data:
        _curves(ax[0], T, X, NU, subj_of_curve, shown, colour_of)
        ax[0].set_title(f"Raw curves ({ns} subjects, {ncv} curves)")
    else:
        _no_curves(ax[0], "Raw curves")
    ax[0].set(xlabel="time", ylabel="value", xlim=(lo, hi))
    ax[0].grid(True)

    if have_data:
        _curves(ax[1], reg.TREG, X, NU, subj_of_curve, shown, colour_of)
        ax[1].plot(tg, mu, "k-", linewidth=2.5)
        ax[1].set_title("Registered curves and the fitted mean")
    else:
        _no_curves(ax[1], "Registered curves")
    ax[1].set(xlabel="registered time", ylabel="value", xlim=(lo, hi))
    ax[1].grid(True)

    for c in range(ncv):
        if subj_of_curve[c] not in shown:
            ax[2].plot(tg, Wg[:, c], "-", color=_GREY)
    for c in range(ncv):
        if subj_of_curve[c] in shown:
            ax[2].plot(tg, Wg[:, c], "-", color=colour_of(subj_of_curve[c]), linewidth=1.5)
    ax[2].plot([lo, hi], [lo, hi], "k--")
    ax[2].set(xlim=(lo, hi), ylim=(lo, hi), xlabel="template time", ylabel="observed time",
              title="Warping functions")
    ax[2].grid(True)

    handles = [ax[3].plot(tg, mu, "k-", linewidth=2.5)[0]]
    labels = ["mean curve"]
    for k in range(kc):
        st = _STYLES[k % 4]
        handles.append(ax[3].plot(tg, mu + 2 * sdc[k] * ct[:, k], st, color=_COLOURS[0],
                                  linewidth=1.5)[0])
        ax[3].plot(tg, mu - 2 * sdc[k] * ct[:, k], st, color=_COLOURS[0], linewidth=1.5)
        labels.append(f"subject direction {k + 1}, +/- 2 SD")
    for k in range(kd):
        st = _STYLES[k % 4]
        handles.append(ax[3].plot(tg, mu + 2 * sdd[k] * dt[:, k], st, color=_COLOURS[1],
                                  linewidth=1.5)[0])
        ax[3].plot(tg, mu - 2 * sdd[k] * dt[:, k], st, color=_COLOURS[1], linewidth=1.5)
        labels.append(f"curve direction {k + 1}, +/- 2 SD")
    ax[3].set(xlim=(lo, hi), xlabel="template time", ylabel="value",
              title="Mean curve and amplitude directions")
    ax[3].grid(True)
    ax[3].legend(handles, labels, loc="best")

    loglik = np.ravel(np.asarray(fit.loglik, dtype=np.float64))
    it = np.arange(1, loglik.size + 1)
    full = np.array([s == "full" for s in fit.stage], dtype=bool) \
        if len(fit.stage) == loglik.size else np.zeros(loglik.size, dtype=bool)
    ax[4].plot(it, loglik, "-", color=(0.4, 0.4, 0.4))
    hr = ax[4].plot(it[~full], loglik[~full], "o", color=_COLOURS[0],
                    markerfacecolor=_COLOURS[0])[0]
    hf = ax[4].plot(it[full], loglik[full], "s", color=_COLOURS[1],
                    markerfacecolor=_COLOURS[1])[0]
    if it.size:
        ax[4].set_xlim(0.5, it.size + 0.5)
    ax[4].set(xlabel="iteration", ylabel="log-likelihood", title="Log-likelihood by iteration")
    ax[4].grid(True)
    hl, leg = [], []
    if np.any(~full):
        hl.append(hr)
        leg.append("reduced model")
    if np.any(full):
        hl.append(hf)
        leg.append("full model")
    if hl:
        ax[4].legend(hl, leg, loc="lower right")

    ax[5].axis("off")
    for k, line in enumerate(_summary(fit, ns, ncv, have_data, T)):
        ax[5].text(0.05, 0.85 - 0.09 * k, line, transform=ax[5].transAxes, fontsize=12)
    ax[5].set_title("Summary")

    if file is not None:
        folder = os.path.dirname(os.fspath(file))
        if folder:
            os.makedirs(folder, exist_ok=True)
        fig.savefig(file, format="png", dpi=resolution)
    return fig
