"""The other direction and the calls beside it: the traced correction, the exact and the
continuous inverse, the maps of cv2.remap, and fitting.

The expected values come from outside the code under test: the exact inverse
is confirmed by correct() and a search of every raw point nearby, the
continuous inverse by the stages' documented formulas in double precision
(without truncation) evaluated here, the maps by the velmar tool's .npz, and
the fit by pairs made from a known rotation with the rotation formula.
"""
from __future__ import annotations

import math
import subprocess
import warnings

import numpy as np
import pytest

import velmar
from conftest import TILTED

INT32_MIN = -2**31
INT32_MAX = 2**31 - 1


PLAIN = dict(width=640, height=480, projection_distance=1000)
RIM = dict(width=1, height=1, sphere_radius=100, projection_distance=1000)
# (parameters, point, expected point, saturated): the sums worked out by hand.
TRACED = [
    # x - 320 passes -2^31 and saturates; + 320 brings it back inside.
    (PLAIN, (INT32_MIN, 5), (INT32_MIN + 320, 5), True),
    # 2^31 - 1 - 320 and back: no limit met.
    (PLAIN, (INT32_MAX, INT32_MAX), (INT32_MAX, INT32_MAX), False),
    # Past the rim of a sphere of radius 100 the stage adds 100 (pi / 2 - 1) =
    # 57.08: 2^31 - 1 + 57 saturates to 2^31 - 1, the result equal to the input.
    (RIM, (INT32_MAX, 0), (INT32_MAX, 0), True),
    (RIM, (1000000, 0), (1000057, 0), False),
    (TILTED, (420, 240), (470, 240), False),
]


@pytest.mark.parametrize("values, point, expected, saturated", TRACED)
def test_traced_correction_flags_saturation(values, point, expected, saturated):
    correction = velmar.Correction(**values)
    assert correction.correct_traced(*point) == (*expected, saturated)
    assert correction.correct_point(*point) == expected


def test_traced_correction_checks_its_coordinates():
    correction = velmar.Correction()
    with pytest.raises(OverflowError):
        correction.correct_traced(INT32_MAX + 1, 0)
    with pytest.raises(TypeError):
        correction.correct_traced(1.5, 0)


@pytest.mark.parametrize("values", [TILTED, dict(width=640, height=480, rotation=30),
                                    dict(width=640, height=480, sphere_radius=300)])
def test_exact_inverse_is_every_raw_point_nearby_that_corrects_to_the_target(values):
    # The search of a window of raw points, whose corrections cover the
    # targets' neighbourhood with a margin: every preimage of those targets
    # lies inside it.
    correction = velmar.Correction(**values)
    xs, ys = np.meshgrid(np.arange(360, 481), np.arange(180, 301))
    raw = np.stack([xs.ravel(), ys.ravel()], axis=1)
    corrected = correction.correct(raw)
    targets = correction.correct_point(420, 240)
    holes = 0
    for dx in range(-3, 4):
        for dy in range(-3, 4):
            target = (targets[0] + dx, targets[1] + dy)
            found = correction.invert_exact(*target)
            assert found.dtype == np.int32 and found.ndim == 2 and found.shape[1] == 2
            expected = raw[(corrected == target).all(axis=1)]
            assert sorted(map(tuple, found.tolist())) == sorted(map(tuple, expected.tolist()))
            if len(found):
                assert (correction.correct(found) == target).all()
            holes += len(found) == 0
    if values is TILTED:
        # The keystone factor 1.5 on the centre row leaves holes: 320 + 1.5 dx
        # truncated skips 322 and 325.
        assert holes > 0
        assert len(correction.invert_exact(322, 240)) == 0


def test_exact_inverse_of_the_starting_state_is_the_point_itself():
    found = velmar.Correction().invert_exact(-7, INT32_MAX)
    assert found.tolist() == [[-7, INT32_MAX]]


def _rotate(values, points):
    angle = values["rotation"] * 6.2831852 / 360
    cx, cy = values["width"] // 2, values["height"] // 2
    x, y = points[:, 0] - cx, points[:, 1] - cy
    return np.stack([cx + x * math.cos(angle) - y * math.sin(angle),
                     cy + x * math.sin(angle) + y * math.cos(angle)], axis=1)


def _sphere(values, points):
    radius = abs(values["sphere_radius"])
    centre = np.array([values["width"] // 2, values["height"] // 2])
    offset = points - centre
    r = np.hypot(offset[:, 0], offset[:, 1])
    factor = np.where(r > 0, radius * np.arcsin(np.minimum(r / radius, 1)) / np.where(r > 0, r, 1), 1)
    return centre + offset * factor[:, None]


def _tilted(values, points):
    # The tilted plane rises with y: h = (y + 240) 320000 / 230400, k = D / (D - h).
    centre = np.array([320, 240])
    offset = points - centre
    height = (offset[:, 1] + 240) * 320000 / 230400
    return centre + offset * (1000 / (1000 - height))[:, None]


FORWARD = [
    (dict(width=640, height=480, rotation=30), _rotate),
    (dict(width=640, height=480, rotation=-90), _rotate),
    (dict(width=640, height=480, sphere_radius=300), _sphere),
    (TILTED, _tilted),
]


@pytest.mark.parametrize("values, forward", FORWARD)
def test_continuous_inverse_is_undone_by_the_documented_formulas(values, forward):
    rng = np.random.default_rng(7)
    targets = np.column_stack([rng.uniform(100, 540, 50), rng.uniform(80, 400, 50)])
    raw, status = velmar.Correction(**values).invert(targets)
    assert raw.dtype == np.float64 and raw.shape == targets.shape and status.shape == (50,)
    assert (status == velmar.InverseStatus.OK).all()
    np.testing.assert_allclose(forward(values, raw), targets, rtol=0, atol=1e-5)


def test_continuous_inverse_gives_nan_where_it_has_no_point():
    correction = velmar.Correction(**TILTED)
    raw, status = correction.invert([[np.nan, 3.0], [np.inf, 0.0], [420.0, 240.0]])
    assert status.tolist() == [velmar.InverseStatus.NO_INVERSE] * 2 + [velmar.InverseStatus.OK]
    assert np.isnan(raw[:2]).all() and not np.isnan(raw[2]).any()
    # A stage on and no image: nothing to invert.
    raw, status = velmar.Correction(width=0, height=0, rotation=90).invert(np.array([1, 2]))
    assert raw.shape == (2,) and np.isnan(raw).all()
    assert status == velmar.InverseStatus.NO_INVERSE


@pytest.mark.parametrize("points, error", [
    (np.zeros((3, 3)), ValueError), (np.zeros((2, 2, 3)), ValueError),
    (np.zeros((1, 1, 1, 2)), ValueError), (np.array(["a", "b"]), TypeError),
    (np.array([True, False]), TypeError), (np.array([1j, 2]), TypeError),
])
def test_continuous_inverse_refuses_other_shapes_and_dtypes(points, error):
    with pytest.raises(error):
        velmar.Correction().invert(points)


def test_maps_are_the_tools_and_the_continuous_inverse(write_parameters, tool, tmp_path):
    values = dict(TILTED, width=64, height=48, rotation=20, sphere_radius=90)
    path = write_parameters(**values)
    correction = velmar.load(path)
    map_x, map_y = correction.remap_maps()
    assert map_x.dtype == np.float32 and map_y.dtype == np.float32
    assert map_x.shape == (48, 64) and map_y.shape == (48, 64)
    out = tmp_path / "maps.npz"
    subprocess.run([tool, "remap", "--file", str(path), "--out", str(out)], check=True)
    with np.load(out) as maps:
        assert np.array_equal(maps["map_x"], map_x) and np.array_equal(maps["map_y"], map_y)
    ys, xs = np.mgrid[0:48, 0:64]
    raw, status = correction.invert(np.stack([xs.ravel(), ys.ravel()], axis=1))
    defined = (status != velmar.InverseStatus.NO_INVERSE).reshape(48, 64)
    assert defined.any()
    expected_x = np.where(defined, raw[:, 0].reshape(48, 64).astype(np.float32), np.float32(-1))
    expected_y = np.where(defined, raw[:, 1].reshape(48, 64).astype(np.float32), np.float32(-1))
    assert np.array_equal(map_x, expected_x) and np.array_equal(map_y, expected_y)


def test_maps_are_the_same_for_every_number_of_threads():
    correction = velmar.Correction(**dict(TILTED, width=301, height=203, rotation=-7,
                                           sphere_radius=120))
    single_x, single_y = correction.remap_maps(threads=1)
    for threads in (0, 2, 3, 8):
        map_x, map_y = correction.remap_maps(threads=threads)
        assert map_x.tobytes() == single_x.tobytes() and map_y.tobytes() == single_y.tobytes()
    with pytest.raises(ValueError):
        correction.remap_maps(threads=-1)


def test_maps_progress_ends_at_the_total_and_can_cancel():
    correction = velmar.Correction(**dict(TILTED, width=640, height=480, rotation=3))
    seen = []
    correction.remap_maps(progress=lambda done, total: seen.append((done, total)))
    assert seen and seen[-1] == (640 * 480, 640 * 480)
    assert all(done <= total == 640 * 480 for done, total in seen)
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)
    with pytest.raises(velmar.CancelledError):
        correction.remap_maps(threads=2, progress=lambda done, total: True)

    def fails(done, total):
        raise KeyError("from the callback")

    with pytest.raises(KeyError):
        correction.remap_maps(progress=fails)


@pytest.mark.parametrize("values, size", [({}, "0 x 0"), (dict(width=640, height=0), "640 x 0"),
                                          (dict(width=-3, height=5), "-3 x 5")])
@pytest.mark.parametrize("exact", [False, True])
def test_maps_of_an_image_without_pixels_are_refused(values, size, exact):
    with pytest.raises(velmar.VelmarError) as caught:
        velmar.Correction(**values).remap_maps(exact=exact)
    assert caught.value.status == 15
    # In the words of the Python call: no length was given, and the C
    # interface's text speaks of one.
    assert str(caught.value) == f"remap_maps() needs an image with pixels; this correction's is {size}"
    with pytest.raises(TypeError):
        velmar.Correction(width=4, height=4).remap_maps(exact=1)  # type: ignore[arg-type]


def test_fit_finds_a_known_rotation_again():
    truth = dict(width=640, height=480, rotation=2.0)
    xs, ys = np.meshgrid(40 + 70 * np.arange(9), 30 + 70 * np.arange(7))
    points = np.stack([xs.ravel(), ys.ravel()], axis=1)
    # A float64 array: the points' integer values are accepted as the points.
    pairs = np.column_stack([points, _rotate(truth, points)])
    start = velmar.Correction(width=640, height=480)
    fitted, result = start.fit(pairs, velmar.Stage.ROTATION)
    # The fitted chain truncates toward zero after each stage and the targets
    # do not, which moves the best angle by a few hundredths of a degree.
    assert abs(fitted.parameters.rotation - 2.0) < 0.05
    assert fitted.parameters.width == 640 and fitted.parameters.sphere_radius == 0
    assert start.parameters.rotation == 0
    assert result.rms < 1 and result.rms <= result.rms_before and result.max_before > 5
    assert result.max >= result.rms and result.evaluations > 0


def test_fit_refuses_pairs_that_allow_none():
    start = velmar.Correction(width=640, height=480)
    pairs = np.array([[10, 10, 11.0, 12.0], [100, 100, 101.0, 99.0], [300, 20, 301.0, 22.0]])
    for bad, stages in [(pairs[:0], velmar.Stage.ROTATION), (pairs, velmar.Stage.NONE)]:
        with pytest.raises(velmar.VelmarError) as caught:
            start.fit(bad, stages)
        assert caught.value.status == 16
    with pytest.raises(ValueError):
        start.fit(pairs[:, :3], velmar.Stage.ROTATION)
    with pytest.raises(TypeError):
        start.fit(pairs.astype(str), velmar.Stage.ROTATION)
    with pytest.raises(ValueError):
        start.fit(pairs + [0.5, 0, 0, 0], velmar.Stage.ROTATION)
    with pytest.raises(OverflowError):
        start.fit(np.array([[2**31, 0, 1, 1]] * 3), velmar.Stage.ROTATION)
    # Float points beyond every integer type are refused by their value, not
    # converted first (which has no defined result).
    for far in (1e30, -np.inf, np.inf, 2.0**31):
        floats = np.array([[10, 10, 11, 12], [100, 100, 101, 99], [300, far, 301, 22]], dtype=np.float64)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(OverflowError, match=r"point 2 \(300, "):
                start.fit(floats, velmar.Stage.ROTATION)


def test_a_build_without_fitting_raises_not_available():
    from velmar import _errors
    error = _errors.error_for(17)
    assert isinstance(error, velmar.NotAvailableError) and isinstance(error, NotImplementedError)
