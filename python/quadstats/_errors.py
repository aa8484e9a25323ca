"""Exceptions of the package. Every message is the text of the module's own check where the
module has one ("Input T must be a vector."), so Octave and Python users read the same words.
"""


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


class InputTypeError(TypeError):
    """An input of a kind that cannot be taken as real numbers (see `InputError`)."""

    def __init__(self, message, identifier, argument=None):
        super().__init__(message)
        self.identifier = identifier
        self.argument = argument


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
    """

    def __init__(self, message, identifier, mean=None, a=None, b=None, check=None):
        super().__init__(message, identifier, None)
        self.mean = mean
        self.a = a
        self.b = b
        self.check = check
