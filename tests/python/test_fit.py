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


def test_the_refused_fit_names_its_poorly_determined_values_and_warnings():
    row = _pairs([[round(639 * i / 19), 240] for i in range(20)])
    with pytest.raises(velmar.FitUncertainError) as caught:
        velmar.Correction(width=640, height=480).fit(row, ALL)
    result = caught.value.result
    assert str(caught.value) == result.message and result.message
    # A row through the centre leaves the keystone tilt from top to bottom
    # open, and the pairs cover none of the image's area.
    assert "keystone tilt top to bottom" in result.poorly_determined
    assert all(name in result.message for name in result.poorly_determined)
    assert set(result.warnings) >= {"uncertain", "coverage"}
    _, certain = velmar.Correction(width=640, height=480).fit(_pairs(_grid(12, 10)), ALL)
    assert certain.poorly_determined == () and certain.warnings == ()


def _counting_progress(monkeypatch):
    """Counts the calls the library makes of each progress callback handed to it."""
    made = []
    original = velmar._native.progress_fn

    def counting(function):
        calls = []
        made.append(calls)

        def call(context, done, total):
            calls.append((done, total))
            return function(context, done, total)
        return original(call)
    monkeypatch.setattr(velmar._native, "progress_fn", counting)
    return made


@pytest.mark.parametrize("work", ["fit", "maps"])
def test_an_exception_in_the_progress_callback_stops_the_work_and_is_raised_again(monkeypatch, work):
    made = _counting_progress(monkeypatch)
    start = velmar.Correction(width=640, height=480, rotation=1.0)
    error = KeyError("from the callback")
    seen = []

    def fails(done, total):
        seen.append(done)
        raise error
    with pytest.raises(KeyError) as caught:
        if work == "fit":
            start.fit(_pairs(_grid(10, 10)), ALL, progress=fails)
        else:
            start.remap_maps(threads=1, progress=fails)
    assert caught.value is error
    # The library was asked to stop at once: it made no further call (not
    # even the last one, with all done), and the correction is as it was.
    assert len(made) == 1 and len(made[0]) == 1 and seen == [made[0][0][0]]
    assert made[0][0][0] < made[0][0][1]
    assert start.parameters.rotation == 1.0


WRONG_OPTIONS = [
    (lambda c, p: c.fit(p, velmar.Stage.NONE), velmar.VelmarError, "fit() needs a stage to fit"),
    (lambda c, p: c.fit(p, ALL, robust="yes"), TypeError, "robust must be True or False, not str"),
    (lambda c, p: c.fit(p, ALL, allow_uncertain=1), TypeError, "allow_uncertain must be True or False"),
    (lambda c, p: c.fit(p, 7), TypeError, "fit() takes stages as velmar.Stage"),
    (lambda c, p: c.fit(p, ALL, progress=42), TypeError, "fit() takes progress as a callable"),
    (lambda c, p: c.fit(p.astype(complex), ALL), TypeError, "fit() takes pairs of numbers"),
    (lambda c, p: c.fit(p[:, :3], ALL), ValueError, "fit() takes pairs of the shape (N, 4)"),
    (lambda c, p: c.remap_maps(progress="report"), TypeError, "remap_maps() takes progress as a callable"),
    (lambda c, p: c.remap_maps(threads=1.5), TypeError, "remap_maps() takes threads as a whole number"),
    (lambda c, p: c.remap_maps(threads=2**32), ValueError, "remap_maps() takes threads from 0"),
]


@pytest.mark.parametrize("call, error, text", WRONG_OPTIONS, ids=[t for _, _, t in WRONG_OPTIONS])
def test_options_of_the_wrong_type_or_value(call, error, text):
    start = velmar.Correction(width=640, height=480)
    with pytest.raises(error) as caught:
        call(start, _pairs(_grid(4, 4)))
    assert text in str(caught.value)
    assert not isinstance(caught.value, ValueError if error is TypeError else TypeError)
