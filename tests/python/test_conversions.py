"""Values round-trip through the probe module's "echo", which hands its inputs back."""

import numpy as np
import pytest

import veltra
from veltra import _veltra


def echo(*values):
    return veltra.call("probe", "echo", *values, outputs=len(values))


DTYPES = [np.bool_, np.float64, np.float32, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64,
          np.uint64]


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("layout", ["C", "F", "strided"])
def test_arrays_of_every_class_keep_values_and_come_back_column_major(dtype, layout):
    base = (np.arange(4 * 6 * 4).reshape(4, 6, 4) % 7).astype(dtype)
    value = {"C": np.ascontiguousarray(base[:2, :3]), "F": np.asfortranarray(base[:2, :3]),
             "strided": base[::2, ::2]}[layout]
    back = echo(value)
    assert back.dtype == np.dtype(dtype)
    assert back.flags.f_contiguous
    np.testing.assert_array_equal(back, value)


@pytest.mark.parametrize("value, shape", [
    (np.zeros((), np.int16), (1, 1)),
    (np.arange(5, dtype=np.int32), (1, 5)),
    (np.zeros((2, 3, 1, 1), np.uint8), (2, 3)),  # trailing singletons go, as in the host
    (np.zeros((0, 3)), (0, 3)),
    (np.zeros((2, 3, 4), np.float32), (2, 3, 4)),
])
def test_shapes_follow_the_host(value, shape):
    back = echo(value)
    assert back.shape == shape
    np.testing.assert_array_equal(back.reshape(value.shape), value)


def test_byte_swapped_input_is_converted_to_native():
    value = np.arange(6, dtype=">f8").reshape(2, 3)
    back = echo(value)
    assert back.dtype == np.float64 and back.dtype.isnative
    np.testing.assert_array_equal(back, value)


@pytest.mark.parametrize("value, expected", [
    (2.5, 2.5), (7, 7.0), (-(2 ** 53), float(-(2 ** 53))), (True, True), (False, False), (None, None),
    ("", ""), ("héllo wörld", "héllo wörld"), ("\U0001f600 beyond the BMP", "\U0001f600 beyond the BMP"),
    ("lone \udcff surrogate", "lone \udcff surrogate"),
    ({"a": 1.0, "b": "two"}, {"a": 1.0, "b": "two"}),
    ({}, {}),
    ([1.0, "x", None], [1.0, "x", None]),
    ((1.0, (2.0, "y")), [1.0, [2.0, "y"]]),
    ([], []),
    ([{"a": 1.0}, {"a": 2.0, "b": "z"}], [{"a": 1.0, "b": None}, {"a": 2.0, "b": "z"}]),
    ({"nested": {"deep": [True, {"x": 3.0}]}}, {"nested": {"deep": [True, {"x": 3.0}]}}),
])
def test_python_values_round_trip(value, expected):
    assert echo(value) == expected


def test_numpy_scalars_keep_their_class():
    back = echo(np.uint8(200))
    assert back.dtype == np.uint8 and back.shape == (1, 1) and back[0, 0] == 200


def test_callable_round_trips_as_a_function_handle():
    handle = echo(lambda x, y: x * y)
    assert isinstance(handle, veltra.FunctionHandle)
    assert handle(6.0, 7.0) == 42.0
    # Handed back in, the handle is the same one.
    assert veltra.call("probe", "invoke", handle, 2.0, 3.0) == 6.0


def test_callable_gets_and_returns_converted_values():
    seen = []

    def double(a):
        seen.append(a)
        return a * 2

    out = veltra.call("probe", "invoke", double, np.arange(3, dtype=np.int16))
    np.testing.assert_array_equal(seen[0], [[0, 1, 2]])
    np.testing.assert_array_equal(out, [[0, 2, 4]])
    assert out.dtype == np.int16


def test_outputs_counts():
    assert veltra.call("probe", "echo", 1.0, outputs=0) is None
    assert veltra.call("probe", "echo", 1.0, 2.0, outputs=2) == (1.0, 2.0)
    # A slot the module leaves empty comes back as None.
    assert veltra.call("probe", "echo", 1.0, outputs=2) == (1.0, None)


def test_output_is_a_view_of_the_host_array():
    out = echo(np.arange(1000, dtype=np.float64))
    assert out.ctypes.data == _veltra.host_data_address(out)
    assert out.flags.writeable  # nothing else holds its elements once the inputs are gone


def test_kept_array_view_cannot_change_the_module():
    veltra.call("probe", "keep", 5.0, outputs=0)
    try:
        view = _veltra.call_for_arrays("probe", "kept", outputs=1)
        assert not view.flags.writeable
        with pytest.raises(ValueError):
            view[0, 0] = 9.0
        assert veltra.call("probe", "kept") == 5.0
        del view
    finally:
        veltra.call("probe", "forget", outputs=0)


def test_host_memory_lives_until_numpy_lets_go():
    out = echo(np.arange(10.0))
    view = out[:, 2:5]
    del out
    np.testing.assert_array_equal(view, [[2.0, 3.0, 4.0]])
