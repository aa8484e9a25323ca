"""Conversion of the arguments of a call into the arrays the engine reads.

Every array argument becomes a float64 array of two dimensions in column-major (Fortran)
order, as the modules see their inputs: a 0-d array or a Python number is 1 x 1, a 1-D array
of length n is n x 1, a 2-D array keeps its shape. An argument that is already a float64
Fortran-contiguous 2-D array is passed on as it is (the engine only reads it); any other is
copied, so the caller's array is never written.

Accepted element types are those that convert to float64 without loss: float16, float32 and
float64 always, integers and long doubles when every value is exactly representable. Booleans,
complex numbers, objects, strings and dates are refused with a TypeError naming the argument;
values that would lose precision with a ValueError.
"""

import numbers

import numpy as np

from quadstats._errors import InputError, InputTypeError

# Integers of magnitude up to 2**53 are exactly representable in float64.
_EXACT_INTEGER_LIMIT = 2 ** 53


def _exact_integers(a):
    """True when every integer of `a` converts to float64 unchanged."""
    if a.size == 0:
        return True
    big = np.abs(a.astype(np.float64)) >= _EXACT_INTEGER_LIMIT
    if not big.any():
        return True
    return all(int(float(v)) == int(v) for v in a[big].tolist())


def _exact_long_doubles(a):
    """True when every long double of `a` converts to float64 unchanged (NaN stays NaN)."""
    with np.errstate(over="ignore", invalid="ignore"):
        f = a.astype(np.float64)
        same = (f.astype(a.dtype) == a) | (np.isnan(f) & np.isnan(a))
    return bool(same.all())


def as_float64(value, name, prefix, kind):
    """The argument `value` as a float64 Fortran-order array of two dimensions.

    Parameters
    ----------
    value : array_like
        The argument as given.
    name : str
        Its name in messages (``"T"``, ``"U"``, ...).
    prefix : str
        Identifier prefix of the function (``"quadstats"``, ``"quadstats0"``, ...).
    kind : {"vector", "matrix"}
        A vector may be 0-d, 1-D or 2-D; a matrix 0-d (1 x 1) or 2-D.

    Returns
    -------
    numpy.ndarray
        float64, ``ndim == 2``, Fortran-contiguous; `value` itself when it is already so.

    Raises
    ------
    InputTypeError
        `value` is None or not made of real numbers.
    InputError
        Its values cannot be represented in float64 exactly, or it has the wrong number of
        dimensions.
    """
    ident = prefix + ":inputNotRealDouble"
    if value is None:
        raise InputTypeError(f"Input {name} must be an array of real numbers, not None.",
                             ident, name)
    if isinstance(value, np.ndarray):
        a = value
    elif isinstance(value, (numbers.Number, list, tuple)) or hasattr(value, "__array__"):
        try:
            a = np.asarray(value)
        except (ValueError, TypeError) as err:
            raise InputTypeError(f"Input {name} must be an array of real numbers ({err}).",
                                 ident, name) from None
    else:
        raise InputTypeError(
            f"Input {name} must be an array of real numbers, not {type(value).__name__}.",
            ident, name)

    kind_char = a.dtype.kind
    if kind_char == "b":
        raise InputTypeError(f"Input {name} must hold numbers, not booleans (dtype bool).",
                             ident, name)
    if kind_char == "c":
        raise InputTypeError(f"Input {name} must be real; got dtype {a.dtype}.", ident, name)
    if kind_char not in "iuf":
        raise InputTypeError(
            f"Input {name} must be an array of real numbers; got dtype {a.dtype}.", ident, name)
    if kind_char in "iu" and not _exact_integers(a):
        raise InputError(
            f"Input {name} holds integers that float64 cannot represent exactly "
            f"(beyond 2^53); convert them deliberately if rounding is intended.",
            prefix + ":inexactInput", name)
    if kind_char == "f" and a.dtype.itemsize > 8 and not _exact_long_doubles(a):
        raise InputError(
            f"Input {name} holds {a.dtype} values that float64 cannot represent exactly; "
            f"convert them deliberately if rounding is intended.",
            prefix + ":inexactInput", name)

    if a.ndim == 0:
        a = a.reshape(1, 1)
    elif a.ndim == 1:
        if kind != "vector":
            raise InputError(
                f"Input {name} must be a 2-D array (rows x columns); got shape {a.shape}.",
                prefix + ":inputNotMatrix", name)
        a = a.reshape(a.shape[0], 1)
    elif a.ndim > 2:
        raise InputError(
            f"Input {name} must have at most 2 dimensions; got shape {a.shape}.",
            prefix + ":tooManyDimensions", name)
    return np.asfortranarray(a, dtype=np.float64)


def as_count(value, name, prefix, least):
    """A count argument (``nk``, ``order``): a Python or NumPy integer of at least `least`."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise InputTypeError(
            f"Input {name} must be an integer, not {type(value).__name__}.",
            prefix + ":inputNotInteger", name)
    n = int(value)
    if n < least or n > 2147483647:
        raise InputError(f"Input {name} must be an integer from {least} to 2147483647; got {n}.",
                         prefix + ":countRange", name)
    return n
