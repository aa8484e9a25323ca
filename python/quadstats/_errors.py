"""Exceptions of the package. Every message is the text of the module's own check where the
module has one ("Input T must be a vector."), so Octave and Python users read the same words.
"""

import re

# The input a message of the checks names: "Input T ...", "Length(X) ...", "#Rows(C) ...",
# "#Columns(V) ...", "Curve counts in J ...", "Observation counts in NU ...".
_NAMED = re.compile(r"^(?:Input (?!sizes )(\w+) |Length\((\w+)\)|#Rows\((\w+)\)|#Columns\((\w+)\)|"
                    r"Curve counts in (\w+) |Observation counts in (\w+) )")


def argument_of(message):
    """The input a check's message is about, or None (sizes, consistency of several)."""
    m = _NAMED.match(message)
    return next((g for g in m.groups() if g), None) if m else None


class InputError(ValueError):
    """A bad input value or shape: the message of the module's own check.

    Attributes
    ----------
    identifier : str
        The error identifier the extension module gives for the same input
        (``"quadstats:inputNotVector"``, ...), or ``"quadstats:<what>"`` for checks that
        only the Python functions make.
    argument : str or None
        The argument the message names, when it names one.
    """

    def __init__(self, message, identifier, argument=None):
        super().__init__(message)
        self.identifier = identifier
        self.argument = argument

    def __reduce__(self):  # pickled whole (a Dask worker's error reaches the client)
        return (type(self), (str(self), self.identifier, self.argument))


class InputTypeError(TypeError):
    """An input of a kind that cannot be taken as real numbers (see `InputError`)."""

    def __init__(self, message, identifier, argument=None):
        super().__init__(message)
        self.identifier = identifier
        self.argument = argument

    def __reduce__(self):  # pickled whole (a Dask worker's error reaches the client)
        return (type(self), (str(self), self.identifier, self.argument))


class KnotSequenceRejected(InputError):
    """A knot sequence of the warping was rejected (the modules' error flag).

    Attributes
    ----------
    mean : bool or None
        True when the mean knots (from THETA0) fail on their own; None when the call does
        not say (the natural-scale functions, like the modules, report only the flag).
    a, b : int or None
        One-based subject node and curve node of the first failing pair (0 when `mean`).
    check : str or None
        The failed check: ``"out_of_range"``, ``"individual_not_monotone"`` or
        ``"mean_not_monotone"``.
    curve : int or None
        From `quadstats.warp`: the one-based row of THETA whose knots fail (0 when `mean`).
    """

    def __init__(self, message, identifier, mean=None, a=None, b=None, check=None, curve=None):
        super().__init__(message, identifier, None)
        self.mean = mean
        self.a = a
        self.b = b
        self.check = check
        self.curve = curve

    def __reduce__(self):
        return (type(self), (str(self), self.identifier, self.mean, self.a, self.b, self.check,
                             self.curve))
