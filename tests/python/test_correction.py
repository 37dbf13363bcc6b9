"""Corrections made from values: the worked examples of every stage and the chain.

The expected points are the documented ones, worked out by hand from the
formulas (rotation by 6.2831852 / 360 per degree, the arc length R asin(r / R),
the keystone factor D / (D - h) in single precision), each truncated toward
zero.
"""
from __future__ import annotations

import math

import numpy as np
import pytest

import velmar
from conftest import FLAT, TILTED

# (parameters, screen point, expected point). With the keystone points left at
# 0 (three equal points) the keystone stage has no plane and leaves every
# point where it is, so these cases show the other stages alone.
CASES = [
    # Rotation: (100, 0) about the centre by a quarter turn is (0, 99.99999999999997).
    (dict(width=640, height=480, rotation=90), (420, 240), (320, 339)),
    (dict(width=640, height=480, rotation=90), (320, 140), (419, 240)),
    (dict(width=640, height=480, rotation=-90), (420, 240), (320, 141)),
    (dict(width=640, height=480, rotation=30), (420, 240), (406, 289)),
    (dict(width=640, height=480, rotation=360), (420, 240), (419, 240)),
    (dict(width=640, height=480, rotation=0.001), (420, 240), (419, 240)),
    (dict(width=640, height=480, rotation=1e-30), (420, 240), (420, 240)),
    (dict(width=641, height=481, rotation=90), (420, 240), (320, 339)),
    (dict(width=640, height=480, rotation=37.5), (320, 240), (320, 240)),
    (dict(width=0, height=0, rotation=90), (123, 45), (0, 0)),
    # Spherical, R = 300: d = 300 asin(r / 300).
    (dict(width=640, height=480, sphere_radius=300), (440, 400), (451, 415)),
    (dict(width=640, height=480, sphere_radius=300), (200, 80), (189, 65)),
    (dict(width=640, height=480, sphere_radius=300), (620, 240), (791, 240)),
    (dict(width=640, height=480, sphere_radius=300), (500, 480), (602, 616)),
    (dict(width=640, height=480, sphere_radius=300), (340, 260), (340, 260)),
    (dict(width=640, height=480, sphere_radius=-300), (440, 400), (451, 415)),
    (dict(width=640, height=480, sphere_radius=300), (321, 240), (321, 240)),
    # Rotation first, then the sphere on its integer result.
    (dict(width=640, height=480, rotation=30, sphere_radius=300), (420, 240), (407, 289)),
    # Keystone, the tilted plane: h = (y + 240) 320000 / 230400.
    (TILTED, (420, 240), (470, 240)),
    (TILTED, (320, 240), (320, 240)),
    (TILTED, (320, 339), (320, 427)),
    (TILTED, (600, 400), (950, 600)),
    (TILTED, (100, 50), (84, 36)),
    (TILTED, (0, 0), (0, 0)),
    (TILTED, (439, 6), (439, 5)),  # 119 x 1.0084033 in single precision is 119.99999
    (dict(TILTED, projection_distance=-500), (100, 50), (84, 36)),
    # A plane parallel to the image at height 500: k = 2.
    (dict(width=640, height=480, projection_distance=1000, keystone_ax=200, keystone_ay=0,
          keystone_bx=0, keystone_by=200, keystone_cx=-200, keystone_cy=0), (420, 240), (520, 240)),
    # The flat plane keeps every point, beyond the image too.
    (FLAT, (420, 240), (420, 240)),
    (FLAT, (16777537, 240), (16777536, 240)),
    # The whole chain of the documented request: a quarter turn, then the tilted plane.
    (dict(TILTED, rotation=90), (420, 240), (320, 427)),
]


@pytest.mark.parametrize("values, point, expected", CASES,
                         ids=[f"{values}-{point}" for values, point, _ in CASES])
def test_worked_examples(values, point, expected):
    correction = velmar.Correction(**values)
    assert correction.correct_point(*point) == expected
    result = correction.correct(np.array([point, point], dtype=np.int64))
    assert result.dtype == np.int32
    assert result.tolist() == [list(expected)] * 2
    assert correction.correct(np.array(point)).tolist() == list(expected)


def test_starting_state_keeps_every_point():
    correction = velmar.Correction()
    points = np.array([[420, 240], [-5, -7], [2**31 - 1, -2**31]])
    assert np.array_equal(correction.correct(points), points)
    assert correction.derived.stages == velmar.Stage.NONE
    assert correction.parameters == velmar.Parameters()


def test_values_from_a_dataclass_or_keywords_are_the_same():
    parameters = velmar.Parameters(**TILTED, rotation=1.5, sphere_radius=900)
    by_dataclass = velmar.Correction(parameters)
    by_keywords = velmar.Correction(**TILTED, rotation=1.5, sphere_radius=900)
    assert by_dataclass.parameters == by_keywords.parameters == parameters
    points = np.array([[x, y] for x in range(0, 640, 37) for y in range(0, 480, 41)])
    assert np.array_equal(by_dataclass.correct(points), by_keywords.correct(points))
    assert by_dataclass.filename is None


def test_reals_are_held_in_single_precision():
    values = dict(rotation=0.1, shear_x=1 / 3, shear_y=-2.5, scale_x=1e-7, scale_y=3e38)
    held = velmar.Correction(**values).parameters
    for name, value in values.items():
        assert getattr(held, name) == float(np.float32(value)), name


def test_derived_values_of_the_tilted_plane():
    # R = 400; A and B lie at 400 and stay at height 0, C at 200 is lifted to 500;
    # N = (C - A) x (B - A) = (160, 360, 500) x (640, 0, 0).
    derived = velmar.Correction(**TILTED, rotation=30).derived
    assert derived.stages == velmar.Stage.ROTATION | velmar.Stage.KEYSTONE
    assert velmar.Stage.SPHERICAL not in derived.stages
    assert derived.centre == (320, 240)
    assert derived.half_diagonal == 400.0
    assert derived.plane_points == ((-320, -240, 0), (320, -240, 0), (-160, 120, 500))
    assert derived.plane_normal == (0, 320000, -230400)
    # h over the pixels runs from 0 (top row) to 479 x 320000 / 230400 (bottom row).
    low, high = derived.keystone_factors
    assert low == pytest.approx(1.0)
    assert high == pytest.approx(1 / (1 - 479 * 320000 / 230400 / 1000))


def test_derived_values_of_odd_sizes_and_no_plane():
    derived = velmar.Correction(width=641, height=481, sphere_radius=-3).derived
    assert derived.centre == (320, 240)
    assert derived.half_diagonal == math.sqrt(641**2 + 481**2) / 2
    assert derived.stages == velmar.Stage.SPHERICAL | velmar.Stage.KEYSTONE
    assert derived.keystone_factors is None  # three equal keystone points: no plane


@pytest.mark.parametrize("values, error", [
    (dict(width=2**31), OverflowError),
    (dict(keystone_cy=-2**31 - 1), OverflowError),
    (dict(rotation=1e39), OverflowError),
    (dict(width=1.5), TypeError),
    (dict(width="640"), TypeError),
    (dict(width=True), TypeError),
    (dict(rotation="1.5"), TypeError),
])
def test_values_beyond_their_type_are_refused(values, error):
    with pytest.raises(error):
        velmar.Correction(**values)


def test_limits_of_the_values_are_taken():
    correction = velmar.Correction(width=2**31 - 1, height=-2**31, keystone_ax=-2**31)
    assert correction.parameters.width == 2**31 - 1
    assert correction.parameters.height == -2**31
    assert correction.parameters.keystone == ((-2**31, 0), (0, 0), (0, 0))


def test_unknown_keyword_or_both_forms_are_refused():
    with pytest.raises(TypeError):
        velmar.Correction(widht=640)
    with pytest.raises(TypeError):
        velmar.Correction(velmar.Parameters(), width=640)
