"""Results of one call: named tuples whose fields are the outputs of the module, in its order.

Shapes (NM = nk + order; RU, RV rows of U, V; NS = len(J); NCV = len(NU)): SUU (RU, RU),
SVV (RV, RV), SBB (NM, NM), SBX (NM,), SRSS float, SBBC (NM, NM, KC), SBRC (NM, KC),
SBBD (NM, NM, KD), SBRD (NM, KD), LIK or LOGLIK (NS,), EU (NS, RU), EV (NCV, RV),
EUU (RU, RU, NS), EVV (RV, RV, NCV). The reduced model has RU = RV = NTH = len(THETA0) and no
SBBC .. SBRD. Arrays are Fortran-ordered, as the engine writes them.
"""

from typing import NamedTuple

import numpy as np


class FullResult(NamedTuple):
    """Outputs of `quadstats.full` (natural scale), in the order of ``quadstats_mex``."""

    SUU: np.ndarray
    SVV: np.ndarray
    SBB: np.ndarray
    SBX: np.ndarray
    SRSS: float
    SBBC: np.ndarray
    SBRC: np.ndarray
    SBBD: np.ndarray
    SBRD: np.ndarray
    LIK: np.ndarray
    EU: np.ndarray
    EV: np.ndarray
    EUU: np.ndarray
    EVV: np.ndarray


class FullLogResult(NamedTuple):
    """Outputs of `quadstats.full` with ``log=True``: LOGLIK, the log of LIK, in its place."""

    SUU: np.ndarray
    SVV: np.ndarray
    SBB: np.ndarray
    SBX: np.ndarray
    SRSS: float
    SBBC: np.ndarray
    SBRC: np.ndarray
    SBBD: np.ndarray
    SBRD: np.ndarray
    LOGLIK: np.ndarray
    EU: np.ndarray
    EV: np.ndarray
    EUU: np.ndarray
    EVV: np.ndarray


class ReducedResult(NamedTuple):
    """Outputs of `quadstats.reduced` (natural scale), in the order of ``quadstats0_mex``."""

    SUU: np.ndarray
    SVV: np.ndarray
    SBB: np.ndarray
    SBX: np.ndarray
    SRSS: float
    LIK: np.ndarray
    EU: np.ndarray
    EV: np.ndarray
    EUU: np.ndarray
    EVV: np.ndarray


class ReducedLogResult(NamedTuple):
    """Outputs of `quadstats.reduced` with ``log=True``: LOGLIK in place of LIK."""

    SUU: np.ndarray
    SVV: np.ndarray
    SBB: np.ndarray
    SBX: np.ndarray
    SRSS: float
    LOGLIK: np.ndarray
    EU: np.ndarray
    EV: np.ndarray
    EUU: np.ndarray
    EVV: np.ndarray


def result_type(full, log):
    """The result class of a model (`full`: full or reduced) and scale (`log`)."""
    if full:
        return FullLogResult if log else FullResult
    return ReducedLogResult if log else ReducedResult
