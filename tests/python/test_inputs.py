"""What the functions take as arrays: any memory order and any element type that converts to
float64 without loss give the result of the plain float64 call, bit for bit; anything else is
a TypeError or ValueError naming the argument. Inputs are never written; nothing is kept
between calls; console lines only when asked."""

import numpy as np
import pytest

import quadstats
from cases import FULL_NAMES, REDUCED_NAMES, draw_case, names, with_args
from compare import assert_identical

BASE = {True: draw_case(101, full=True, NS=4, max_obs=5, fractional=False),
        False: draw_case(101, full=False, NS=4, max_obs=5, fractional=False)}


def call(case, **options):
    f = quadstats.full if case["full"] else quadstats.reduced
    return f(*case["args"], **options)


def arg(case, name):
    return case["args"][names(case).index(name)]


def non_contiguous(a):
    """The same values in every other element of a larger array."""
    a = np.asarray(a, dtype=np.float64)
    big = np.zeros(a.shape[:-1] + (2 * a.shape[-1],)) if a.ndim else None
    if big is None:
        return a
    big[..., ::2] = a
    return big[..., ::2]


# (id, argument, transformation): each gives the values of the plain call.
SAME_VALUES = [
    ("T_non_contiguous", "T", non_contiguous),
    ("X_non_contiguous", "X", non_contiguous),
    ("U_non_contiguous", "U", non_contiguous),
    ("V_c_order", "V", np.ascontiguousarray),
    ("U_transposed_view", "U", lambda a: np.ascontiguousarray(a.T).T),
    ("V_fortran", "V", np.asfortranarray),
    ("T_row", "T", lambda a: np.asarray(a)[np.newaxis, :]),
    ("X_column", "X", lambda a: np.asarray(a)[:, np.newaxis]),
    ("RNG_list", "RNG", lambda a: [float(v) for v in a]),
    ("M_tuple", "M", lambda a: tuple(a)),
    ("NU_int64", "NU", lambda a: np.asarray(a, dtype=np.int64)),
    ("J_int32", "J", lambda a: np.asarray(a, dtype=np.int32)),
    ("J_uint8", "J", lambda a: np.asarray(a, dtype=np.uint8)),
    ("NU_list_of_ints", "NU", lambda a: [int(v) for v in a]),
    ("SE_0d", "SE", lambda a: np.array(a)),
    ("SE_numpy_scalar", "SE", lambda a: np.float64(a)),
    ("SE_1x1", "SE", lambda a: np.array([[a]])),
    ("SE_float32_exact", "SE", lambda a: np.float32(0.75)),
    ("THETA0_read_only", "THETA0", lambda a: np.require(a, requirements="F").copy()),
    ("nk_numpy_integer", "nk", np.int64),
    ("order_numpy_integer", "order", np.int32),
]


@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
@pytest.mark.parametrize("cid,name,change", SAME_VALUES, ids=[c[0] for c in SAME_VALUES])
def test_memory_order_and_exact_types_give_the_plain_result(full, cid, name, change):
    base = BASE[full]
    if cid == "SE_float32_exact":
        base = with_args(base, SE=0.75)
    changed = with_args(base, **{name: change(arg(base, name))})
    assert_identical(call(changed), list(call(base)), cid)


@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
def test_float32_data_give_the_result_of_their_float64_values(full):
    base = BASE[full]
    T32 = np.asarray(arg(base, "T"), dtype=np.float32)
    X32 = np.asarray(arg(base, "X"), dtype=np.float32)
    got = call(with_args(base, T=T32, X=X32))
    want = call(with_args(base, T=T32.astype(np.float64), X=X32.astype(np.float64)))
    assert_identical(got, list(want), "float32")


def test_one_observation_as_a_0d_array():
    c = draw_case(102, full=True, NS=1, max_curves=1, max_obs=1, fractional=False)
    c = with_args(c, NU=[1.0], J=[1.0], T=[0.3], X=[1.2])
    got = call(with_args(c, T=np.array(0.3), X=1.2))
    assert_identical(got, list(call(c)), "0-d T and X")


ALL_ARGS = [(full, name) for full, names_ in ((True, FULL_NAMES), (False, REDUCED_NAMES))
            for name in names_]


@pytest.mark.parametrize("full,name", ALL_ARGS,
                         ids=[f"{'full' if f else 'reduced'}-{n}" for f, n in ALL_ARGS])
def test_none_is_a_type_error_naming_the_argument(full, name):
    with pytest.raises(TypeError) as info:
        call(with_args(BASE[full], **{name: None}))
    assert f" {name} " in str(info.value)
    if name not in ("nk", "order"):
        assert str(info.value) == f"Input {name} must be an array of real numbers, not None."
    assert info.value.argument == name
    prefix = "quadstats" if full else "quadstats0"
    assert info.value.identifier.startswith(prefix + ":")


# (id, argument, value, exception, message)
BAD_VALUES = [
    ("bool_array", "NU", lambda a: np.ones(len(a), dtype=bool), TypeError,
     "Input NU must hold numbers, not booleans (dtype bool)."),
    ("complex", "X", lambda a: np.asarray(a) + 0j, TypeError,
     "Input X must be real; got dtype complex128."),
    ("complex_zero_imaginary", "M", lambda a: np.asarray(a, dtype=complex), TypeError,
     "Input M must be real; got dtype complex128."),
    ("strings", "RNG", lambda a: np.array(["0", "1"]), TypeError,
     "Input RNG must be an array of real numbers; got dtype <U1."),
    ("objects", "T", lambda a: np.array([1.0, "x"], dtype=object), TypeError,
     "Input T must be an array of real numbers; got dtype object."),
    ("dict", "SE", lambda a: {"SE": 1.0}, TypeError,
     "Input SE must be an array of real numbers, not dict."),
    ("ragged_list", "U", lambda a: [[1.0, 2.0], [3.0]], TypeError, None),
    ("int64_beyond_2_53", "X", lambda a: np.full(len(a), 2 ** 53 + 1, dtype=np.int64),
     ValueError, "Input X holds integers that float64 cannot represent exactly (beyond 2^53); "
     "convert them deliberately if rounding is intended."),
    ("uint64_huge", "NU", lambda a: np.full(len(a), 2 ** 64 - 1, dtype=np.uint64), ValueError,
     None),
    ("long_double_inexact", "T", lambda a: np.asarray(a, dtype=np.longdouble) / 3, ValueError,
     None),
    ("three_dimensions", "U", lambda a: np.asarray(a)[:, :, np.newaxis], ValueError,
     None),
    ("node_matrix_1d", "V", lambda a: np.asarray(a)[0], ValueError, None),
    ("nk_float", "nk", lambda a: 3.0, TypeError, "Input nk must be an integer, not float."),
    ("nk_bool", "nk", lambda a: True, TypeError, "Input nk must be an integer, not bool."),
    ("nk_negative", "nk", lambda a: -1, ValueError,
     "Input nk must be an integer from 0 to 2147483647; got -1."),
    ("order_zero", "order", lambda a: 0, ValueError,
     "Input order must be an integer from 1 to 2147483647; got 0."),
    ("order_huge", "order", lambda a: 2 ** 31, ValueError, None),
]


@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
@pytest.mark.parametrize("cid,name,make,exc,message", BAD_VALUES, ids=[b[0] for b in BAD_VALUES])
def test_values_that_float64_cannot_hold_are_refused(full, cid, name, make, exc, message):
    with pytest.raises(exc) as info:
        call(with_args(BASE[full], **{name: make(arg(BASE[full], name))}))
    assert info.value.argument == name
    assert f"Input {name} " in str(info.value)
    if message is not None:
        assert str(info.value) == message


def test_representable_wide_values_are_taken():
    base = BASE[True]
    X = np.asarray(arg(base, "X"))
    even = np.full(len(X), 2 ** 53 + 2, dtype=np.int64)  # exactly representable
    got = call(with_args(base, X=even))
    assert_identical(got, list(call(with_args(base, X=even.astype(np.float64)))), "int64")
    ld = np.asarray(X, dtype=np.longdouble)  # float64 values held as long doubles
    assert_identical(call(with_args(base, X=ld)), list(call(base)), "longdouble")


def test_first_bad_argument_in_argument_order_is_reported():
    base = BASE[True]
    with pytest.raises(TypeError) as info:
        call(with_args(base, X=None, nk=2.5, J=None))
    assert info.value.argument == "X"
    with pytest.raises(TypeError) as info:
        call(with_args(base, nk=2.5, U=None))
    assert info.value.argument == "nk"


@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
def test_inputs_are_never_written(full):
    case = draw_case(103, full=full, NS=4, max_obs=5)
    # Inputs the functions pass on unconverted (float64, Fortran order) and read-only ones.
    args = [a if i in (3, 4) else np.asfortranarray(np.atleast_1d(np.asarray(a, float)))
            for i, a in enumerate(case["args"])]
    for a in args[5:7]:
        a.setflags(write=False)
    before = [a if i in (3, 4) else a.copy() for i, a in enumerate(args)]
    f = quadstats.full if full else quadstats.reduced
    result = f(*args)
    f(*args, log=False, console=False, nthreads=1)
    for i, (a, b) in enumerate(zip(args, before)):
        if i not in (3, 4):
            assert a.tobytes() == b.tobytes(), f"input {names(case)[i]} was written"
    for field in result:
        if isinstance(field, np.ndarray):
            assert field.flags.writeable and field.flags.owndata
            assert not any(np.shares_memory(field, a) for a in args if isinstance(a, np.ndarray))


def test_nothing_is_kept_between_calls():
    a, b = draw_case(104, full=True), draw_case(105, full=True, NQ=5, NTH=3, KC=2)
    first = call(a)
    call(b)
    with pytest.raises(ValueError):
        call(with_args(b, SE=0.0))
    assert_identical(call(a), list(first), "A after B")


@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
def test_console_lines_only_when_asked(full, capfd):
    case = BASE[full]
    capfd.readouterr()
    call(case)
    call(case, console=False)
    assert capfd.readouterr() == ("", "")
    call(case, console=True)
    out = capfd.readouterr().out
    NQ = arg(case, "U").shape[1]
    visited = int(np.sum(np.trunc(arg(case, "J"))))
    assert out == "0\n" * (3 * NQ * NQ * visited)


# (id, options, message)
BAD_OPTIONS = [
    ("console_not_bool", {"console": 1}, "console must be True or False; got 1."),
    ("nthreads_negative", {"nthreads": -1},
     "nthreads must be an integer >= 0 (0: the default count); got -1."),
    ("nthreads_float", {"nthreads": 2.0},
     "nthreads must be an integer >= 0 (0: the default count); got 2.0."),
    ("log_and_console", {"log": True, "console": True},
     "console=True needs log=False: the log-scale engine writes no console lines."),
]


@pytest.mark.parametrize("full", [True, False], ids=["full", "reduced"])
@pytest.mark.parametrize("cid,options,message", BAD_OPTIONS, ids=[b[0] for b in BAD_OPTIONS])
def test_bad_options(full, cid, options, message):
    with pytest.raises(ValueError) as info:
        call(BASE[full], **options)
    assert str(info.value) == message


def test_results_are_named_tuples_in_module_order():
    r = call(BASE[True])
    assert r._fields == ("SUU", "SVV", "SBB", "SBX", "SRSS", "SBBC", "SBRC", "SBBD", "SBRD",
                         "LIK", "EU", "EV", "EUU", "EVV")
    U, V, M, C, D = (np.asarray(arg(BASE[True], n)) for n in "UVMCD")
    NS, NCV = len(arg(BASE[True], "J")), len(arg(BASE[True], "NU"))
    RU, RV, NM, KC, KD = U.shape[0], V.shape[0], len(M), C.shape[1], D.shape[1]
    assert [np.shape(f) for f in r] == [
        (RU, RU), (RV, RV), (NM, NM), (NM,), (), (NM, NM, KC), (NM, KC), (NM, NM, KD), (NM, KD),
        (NS,), (NS, RU), (NCV, RV), (RU, RU, NS), (RV, RV, NCV)]
    assert isinstance(r.SRSS, float)
    r0 = call(BASE[False])
    assert r0._fields == ("SUU", "SVV", "SBB", "SBX", "SRSS", "LIK", "EU", "EV", "EUU", "EVV")
