"""The fit's determinacy through the package: a layout that leaves the model
undetermined is refused with the reasons and the correction left as it was,
and accepted on request; the robust fit names the wrong pairs; a progress
callback sees the work and can cancel. The pairs are made by the library from
a known configuration (the truth)."""
from __future__ import annotations

import math

import numpy as np
import pytest

import velmar

TRUTH = dict(width=640, height=480, rotation=-0.8, sphere_radius=800, projection_distance=1000,
             keystone_ax=-320, keystone_ay=-240, keystone_bx=320, keystone_by=-240,
             keystone_cx=-306, keystone_cy=229)


def _pairs(points):
    points = np.asarray(points, dtype=np.int64)
    return np.column_stack([points, velmar.Correction(**TRUTH).correct(points)]).astype(np.float64)


def _grid(columns, rows):
    xs, ys = np.meshgrid(np.linspace(0, 639, columns).round(), np.linspace(0, 479, rows).round())
    return np.stack([xs.ravel(), ys.ravel()], axis=1)


ALL = velmar.Stage.ROTATION | velmar.Stage.SPHERICAL | velmar.Stage.KEYSTONE


def test_a_row_through_the_centre_is_refused_unless_allowed():
    row = _pairs([[round(639 * i / 19), 240] for i in range(20)])
    start = velmar.Correction(width=640, height=480)
    with pytest.raises(velmar.FitUncertainError) as caught:
        start.fit(row, ALL)
    result = caught.value.result
    assert caught.value.status == 19
    assert result.uncertain and "poorly determined" in result.message
    assert not result.position_uncertainty_max <= 2.0
    assert result.coverage < 0.5
    assert start.parameters.rotation == 0 and start.parameters.sphere_radius == 0
    fitted, allowed = start.fit(row, ALL, allow_uncertain=True)
    assert allowed.uncertain and allowed.message == result.message


def test_a_full_grid_is_certain_and_its_deviations_cover_the_truth():
    pairs = _pairs(_grid(12, 10))
    pairs[:, 2:] += np.random.default_rng(3).normal(0.0, 0.5, (len(pairs), 2))
    fitted, result = velmar.Correction(width=640, height=480).fit(pairs, ALL)
    assert not result.uncertain and result.message == ""
    assert 0 < result.position_uncertainty_max <= 2.0 and result.coverage == 1.0
    assert abs(fitted.parameters.rotation - TRUTH["rotation"]) <= 4 * result.std_angle
    assert abs(fitted.parameters.sphere_radius - TRUTH["sphere_radius"]) <= 4 * result.std_radius
    assert len(result.std_keystone) == 6 and all(math.isfinite(s) for s in result.std_keystone)
    assert len(result.residuals) == len(pairs)
    # Only the fitted values have a standard deviation.
    _, rotation = velmar.Correction(width=640, height=480).fit(pairs, velmar.Stage.ROTATION,
                                                             allow_uncertain=True)
    assert math.isfinite(rotation.std_angle) and math.isnan(rotation.std_radius)


def test_robust_fit_names_the_wrong_pairs():
    pairs = _pairs(_grid(12, 10))
    pairs[:, 2:] += np.random.default_rng(8).normal(0.0, 0.5, (len(pairs), 2))
    wrong = [5, 60, 117]
    pairs[wrong, 2] += [25.0, -30.0, 35.0]
    fitted, result = velmar.Correction(width=640, height=480).fit(pairs, ALL, robust=True)
    assert sorted(result.outliers) == wrong
    assert result.rms < 1.0
    _, plain = velmar.Correction(width=640, height=480).fit(pairs, ALL)
    # Listed among the possible outliers (the plain fit, pulled by them, may
    # list a good pair or two beside them).
    assert set(wrong) <= set(plain.outliers)
    assert all(plain.residuals[i] > 4 * plain.residual_scale for i in wrong)


def test_progress_is_reported_and_can_cancel():
    pairs = _pairs(_grid(10, 10))
    seen = []
    velmar.Correction(width=640, height=480).fit(pairs, ALL, progress=lambda done, total: seen.append(
        (done, total)) and False)
    assert seen and seen[-1][0] == seen[-1][1] and all(0 <= d <= t for d, t in seen)
    start = velmar.Correction(width=640, height=480)
    with pytest.raises(velmar.CancelledError):
        start.fit(pairs, ALL, progress=lambda done, total: True)
    assert start.parameters.rotation == 0

    def fails(done, total):
        raise KeyError("from the callback")
    with pytest.raises(KeyError):
        start.fit(pairs, ALL, progress=fails)


def test_points_outside_the_image_are_refused():
    pairs = _pairs(_grid(10, 10))
    pairs[3, 0] = 640
    with pytest.raises(velmar.VelmarError) as caught:
        velmar.Correction(width=640, height=480).fit(pairs, ALL)
    assert caught.value.status == 16
