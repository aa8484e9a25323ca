"""quadstats: subject likelihoods and posterior-weighted sums of a random-effects model for
time-warped curve data, from Python.

The engine is that of the extension modules ``quadstats_mex`` and ``quadstats0_mex`` (and their
log-scale variants): `full` and `reduced` make one call of it on NumPy arrays.

Functions
---------
full
    One E-step of the full model (amplitude directions C, D).
reduced
    One E-step of the reduced model.
fit
    Fit the time-warped curve model to curve data (the toolbox's quadstats_fit).
register
    Each curve's warping function and registered times under a fitted model.
plot
    One figure of a fitted model and its data (matplotlib; no display needed).
warp
    Registered times and warping functions of whole curves, the mean curve at given times.

Submodules
----------
quadstats.dask
    One E-step split into chunks of whole subjects on a Dask distributed client.
"""

from quadstats._errors import InputError, InputTypeError, KnotSequenceRejected
from quadstats._results import FullLogResult, FullResult, ReducedLogResult, ReducedResult
from quadstats.estep import full, reduced
from quadstats.warping import WarpResult, WarpSplineResult, warp
from quadstats.fitting import FitResult, RegisterResult, fit, register
from quadstats.plotting import plot

__version__ = "0.1.0"

__all__ = [
    "full",
    "reduced",
    "fit",
    "FitResult",
    "register",
    "plot",
    "RegisterResult",
    "warp",
    "WarpResult",
    "WarpSplineResult",
    "FullResult",
    "FullLogResult",
    "ReducedResult",
    "ReducedLogResult",
    "InputError",
    "InputTypeError",
    "KnotSequenceRejected",
]
