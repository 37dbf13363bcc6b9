"""Points in and out: shapes, dtypes, layouts, the 32-bit range, in place."""
from __future__ import annotations

import numpy as np
import pytest

import velmar
from conftest import TILTED

INT32_MIN = -2**31
INT32_MAX = 2**31 - 1


@pytest.fixture(scope="module")
def correction() -> velmar.Correction:
    return velmar.Correction(**TILTED, rotation=1.5, sphere_radius=900)


def expected(correction: velmar.Correction, points) -> list:
    return [list(correction.correct_point(int(x), int(y))) for x, y in np.asarray(points).reshape(-1, 2)]


GRID = np.array([[x, y] for x in range(-40, 700, 53) for y in range(-30, 520, 47)], dtype=np.int64)


@pytest.mark.parametrize("dtype", [np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32,
                                   np.int64, np.uint64, np.dtype(">i4"), np.dtype(">i8")])
def test_every_integer_dtype_gives_int32(correction, dtype):
    points = GRID if np.dtype(dtype).kind == "i" and np.dtype(dtype).itemsize >= 2 else \
        np.clip(GRID, 0, np.iinfo(dtype).max)
    if np.dtype(dtype).itemsize == 1:
        points = np.clip(GRID, max(np.iinfo(dtype).min, -100), np.iinfo(dtype).max)
    typed = points.astype(dtype)
    result = correction.correct(typed)
    assert result.dtype == np.int32 and result.shape == typed.shape
    assert result.tolist() == expected(correction, typed)


@pytest.mark.parametrize("shape", [(7, 1, 2), (3, 4, 2), (1, 1, 2), (0, 1, 2), (2, 0, 2)],
                         ids=["opencv", "grid", "one", "empty-opencv", "empty-grid"])
def test_opencv_points_and_grids_keep_their_shape(correction, shape):
    # OpenCV's (N, 1, 2) point arrays and (H, W, 2) grids: the points are the
    # last axis, and the result has the shape they came in.
    count = int(np.prod(shape[:-1]))
    points = GRID[:count].reshape(shape)
    result = correction.correct(points)
    assert result.shape == shape and result.dtype == np.int32
    assert result.reshape(-1, 2).tolist() == expected(correction, points)
    out = np.empty(shape, np.int32)
    assert correction.correct(points, out=out) is out and np.array_equal(out, result)
    with pytest.raises(ValueError, match="shape"):
        correction.correct(points, out=np.empty((count, 2), np.int32))


def test_a_grid_names_the_point_beyond_range_by_row_and_column(correction):
    grid = np.zeros((3, 4, 2), np.int64)
    grid[2, 1] = (INT32_MAX + 1, 0)
    with pytest.raises(velmar.OutOfRangeError, match=r"point \[2, 1\] \(2147483648, 0\)") as caught:
        correction.correct(grid)
    assert isinstance(caught.value, ValueError) and isinstance(caught.value, OverflowError)


def test_lists_and_tuples_are_taken(correction):
    assert correction.correct([[420, 240], [0, 0]]).tolist() == expected(correction, [[420, 240], [0, 0]])
    assert correction.correct((420, 240)).tolist() == expected(correction, [(420, 240)])[0]


def test_empty_and_one_point(correction):
    empty = correction.correct(np.empty((0, 2), dtype=np.int64))
    assert empty.shape == (0, 2) and empty.dtype == np.int32
    one = correction.correct(np.array([[439, 6]], dtype=np.int32))
    assert one.shape == (1, 2) and one.tolist() == expected(correction, [[439, 6]])
    pair = correction.correct(np.array([439, 6]))
    assert pair.shape == (2,) and pair.tolist() == expected(correction, [[439, 6]])[0]


@pytest.mark.parametrize("make_view", [
    lambda a: a[::3],                                 # every third point
    lambda a: a[::-1],                                # reversed
    lambda a: np.asfortranarray(a),                   # column-major
    lambda a: np.stack([a[:, 0], a[:, 1]], axis=1)[1::2],  # a slice of a copy
    lambda a: np.repeat(a, 2, axis=1)[:, ::2],        # columns with a step
], ids=["step", "reversed", "fortran", "slice", "column-step"])
@pytest.mark.parametrize("dtype", [np.int32, np.int64])
def test_non_contiguous_views(correction, make_view, dtype):
    view = make_view(GRID.astype(dtype))
    before = view.copy()
    assert correction.correct(view).tolist() == expected(correction, view)
    assert np.array_equal(view, before)  # the input is not touched


def test_int64_within_the_32_bit_range(correction):
    points = np.array([[INT32_MIN, INT32_MAX], [INT32_MAX, INT32_MIN], [0, 0]], dtype=np.int64)
    assert correction.correct(points).tolist() == expected(correction, points)
    assert correction.correct(points.astype(np.uint64)[2:]).tolist() == expected(correction, [[0, 0]])


@pytest.mark.parametrize("points, where", [
    (np.array([[0, 0], [INT32_MAX + 1, 5]], dtype=np.int64), "point 1 (2147483648, 5)"),
    (np.array([[0, 0], [1, 1], [7, INT32_MIN - 1]], dtype=np.int64), "point 2 (7, -2147483649)"),
    (np.array([[2**63 - 1, 0]], dtype=np.int64), "point 0"),
    (np.array([[0, 2**64 - 1]], dtype=np.uint64), "point 0 (0, 18446744073709551615)"),
    (np.array([[INT32_MAX + 1, 0]], dtype=np.uint32), "point 0 (2147483648, 0)"),
    (np.array([INT32_MAX + 1, 0], dtype=np.int64), "point (2147483648, 0)"),
    (np.array([[0, 0], [INT32_MAX + 1, 5]], dtype=np.int64)[::-1], "point 0"),
    # Python integers that no 64-bit type holds: NumPy alone would make floats
    # (2^63 beside a negative number) or objects of them.
    ([[0, 0], [2**63, -1]], "point 1 (9223372036854775808, -1)"),
    ([[2**70, 0]], "point 0 (1180591620717411303424, 0)"),
    ((-2**63 - 1, 5), "point (-9223372036854775809, 5)"),
])
def test_beyond_the_32_bit_range_raises_overflow(correction, points, where):
    with pytest.raises(OverflowError, match=r"32-bit range") as caught:
        correction.correct(points)
    assert where in str(caught.value)


@pytest.mark.parametrize("points", [
    np.array([[1.0, 2.0]]),
    np.array([[1, 2]], dtype=np.float32),
    np.array([[True, False]]),
    np.array([[1 + 2j, 0]]),
    np.array([["1", "2"]]),
    [[1.5, 2]],
    [[2**63, 1.5]],
    [[2**70, True]],
], ids=["float64", "float32", "bool", "complex", "str", "list-float", "list-large-and-float",
        "list-large-and-bool"])
def test_non_integers_are_refused(correction, points):
    # A wrong type, as Python's own int("1") or range(1.5) calls it.
    with pytest.raises(TypeError, match="must be integers"):
        correction.correct(points)


@pytest.mark.parametrize("shape", [(3,), (2, 3), (4, 1), (2, 2, 3), (1, 1, 1, 2), (), (0,), (1, 2, 1)])
def test_other_shapes_are_refused(correction, shape):
    with pytest.raises(ValueError, match="shape"):
        correction.correct(np.zeros(shape, dtype=np.int32))


def test_single_pair_arguments(correction):
    assert correction.correct_point(np.int64(439), np.uint8(6)) == tuple(expected(correction, [[439, 6]])[0])
    for bad in (1.0, 420.0, "1", None, True, np.float64(2)):
        with pytest.raises(TypeError):
            correction.correct_point(bad, 0)
        with pytest.raises(TypeError):
            correction.correct_point(0, bad)
    for big in (INT32_MAX + 1, INT32_MIN - 1):
        with pytest.raises(OverflowError):
            correction.correct_point(0, big)


def test_out_receives_the_result_and_may_be_the_input(correction):
    points = GRID.astype(np.int32)
    want = expected(correction, points)
    out = np.full_like(points, -1)
    assert correction.correct(points, out=out) is out and out.tolist() == want
    in_place = points.copy()
    assert correction.correct(in_place, out=in_place) is in_place
    assert in_place.tolist() == want


@pytest.mark.parametrize("make_out, error", [
    (lambda p: np.empty(p.shape, dtype=np.int64), TypeError),
    (lambda p: np.empty((p.shape[0] + 1, 2), dtype=np.int32), ValueError),
    (lambda p: np.empty((p.shape[0] * 2, 2), dtype=np.int32)[::2], ValueError),
    (lambda p: np.empty(p.shape, dtype=np.int32, order="F"), ValueError),
    (lambda p: p.tolist(), TypeError),
])
def test_out_is_checked(correction, make_out, error):
    points = GRID.astype(np.int32)
    with pytest.raises(error):
        correction.correct(points, out=make_out(points))


def test_out_overlapping_in_part_is_refused(correction):
    buffer = np.zeros((11, 2), dtype=np.int32)
    with pytest.raises(ValueError, match="overlaps"):
        correction.correct(buffer[:10], out=buffer[1:])
    readonly = np.zeros((3, 2), dtype=np.int32)
    readonly.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        correction.correct(np.zeros((3, 2), dtype=np.int32), out=readonly)


def test_native_int32_in_c_order_is_read_without_a_copy(correction, monkeypatch):
    # The address the library gets is the caller's own buffer.
    from velmar import _native
    seen = []
    real = _native.correct_array

    def spy(handle, source, target, count):
        seen.append(source)
        return real(handle, source, target, count)

    monkeypatch.setattr(_native, "correct_array", spy)
    points = GRID.astype(np.int32)
    correction.correct(points)
    assert seen == [points.ctypes.data]


def odd_address_int32(rows: int) -> np.ndarray:
    """A C-ordered int32 array of shape (rows, 2) one byte past an aligned address."""
    buffer = np.zeros(rows * 8 + 8, dtype=np.uint8)
    view = buffer[1:1 + rows * 8].view(np.int32).reshape(rows, 2)
    assert view.ctypes.data % 4 == 1 and view.flags.c_contiguous and not view.flags.aligned
    return view


def test_an_array_at_an_odd_address_reaches_the_library_aligned(correction, monkeypatch):
    # The library reads and writes velmar_point, whose int32 fields need an
    # address that is a multiple of 4: an array one byte off is copied first.
    from velmar import _native
    addresses = []
    real = _native.correct_array

    def spy(handle, source, target, count):
        addresses.append((source, target))
        return real(handle, source, target, count)

    monkeypatch.setattr(_native, "correct_array", spy)
    points = odd_address_int32(len(GRID))
    points[:] = GRID
    assert correction.correct(points).tolist() == expected(correction, GRID)
    assert all(source % 4 == 0 and target % 4 == 0 for source, target in addresses)
    with pytest.raises(ValueError, match="aligned"):
        correction.correct(GRID.astype(np.int32), out=odd_address_int32(len(GRID)))
