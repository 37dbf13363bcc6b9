"""The chain without truncation from Python: correct_continuous on float arrays, invert on
arrays in one call of the library, and the exact maps that agree with correct().

The expected values come from outside the code under test: the stages' documented formulas
evaluated here (test_inverse's), and, for the exact maps, correct() of every raw pixel of
the image, searched here.
"""
from __future__ import annotations

import numpy as np
import pytest

import velmar
from conftest import EXAMPLE, TILTED
from test_inverse import FORWARD


@pytest.mark.parametrize("values, forward", FORWARD)
def test_continuous_forward_is_the_documented_formulas(values, forward):
    rng = np.random.default_rng(17)
    points = np.column_stack([rng.uniform(100, 540, 200), rng.uniform(80, 400, 200)])
    corrected = velmar.Correction(**values).correct_continuous(points)
    assert corrected.dtype == np.float64 and corrected.shape == points.shape
    np.testing.assert_allclose(corrected, forward(values, points), rtol=0, atol=1e-6)


def test_continuous_forward_takes_every_real_dtype_and_point_shape():
    correction = velmar.Correction(**TILTED, rotation=3, sphere_radius=800)
    grid = np.stack(np.meshgrid(np.arange(0, 640, 40), np.arange(0, 480, 30)), axis=-1)
    assert grid.shape == (16, 16, 2)
    flat = correction.correct_continuous(grid.reshape(-1, 2).astype(np.float64))
    for shaped in (grid, grid.reshape(-1, 1, 2), grid.astype(np.float32), grid.astype(np.int16)):
        result = correction.correct_continuous(shaped)
        assert result.shape == shaped.shape and result.dtype == np.float64
        assert np.array_equal(result.reshape(-1, 2), flat)
    # A column slice and Fortran order are read as the values they hold.
    assert np.array_equal(correction.correct_continuous(np.asfortranarray(grid.reshape(-1, 2))), flat)
    assert np.array_equal(correction.correct_continuous(grid.reshape(-1, 2)[::3]), flat[::3])
    one = correction.correct_continuous((420.5, 240.25))
    assert one.shape == (2,)
    assert correction.correct_continuous(np.empty((0, 2))).shape == (0, 2)


def test_continuous_forward_has_no_value_where_the_chain_has_none():
    result = velmar.Correction(**TILTED).correct_continuous([[np.nan, 1.0], [np.inf, 0.0], [420, 240]])
    assert np.isnan(result[:2]).all() and np.isfinite(result[2]).all()


@pytest.mark.parametrize("values", [None, TILTED, dict(TILTED, rotation=-20, sphere_radius=500),
                                    dict(width=641, height=479, sphere_radius=-350)],
                         ids=["example", "tilted", "chain", "sphere-odd"])
def test_invert_undoes_the_continuous_forward_in_every_shape(values):
    correction = velmar.load(EXAMPLE) if values is None else velmar.Correction(**values)
    raw = np.stack(np.meshgrid(np.linspace(20, 620, 31), np.linspace(15, 465, 23)), axis=-1)
    corrected = correction.correct_continuous(raw)
    back, status = correction.invert(corrected)
    assert back.shape == raw.shape and status.shape == raw.shape[:-1] and status.dtype == np.int32
    assert (status == velmar.InverseStatus.OK).all()
    assert np.abs(back - raw).max() < 1e-6
    # Each point as the single-point call of the library inverts it.
    for shaped in (corrected.reshape(-1, 2), corrected.reshape(-1, 1, 2)):
        again, again_status = correction.invert(shaped)
        assert np.array_equal(again.reshape(raw.shape), back) and again_status.size == status.size
    pair, pair_status = correction.invert(corrected[3, 4])
    assert np.array_equal(pair, back[3, 4]) and pair_status.shape == ()


def test_invert_calls_the_library_once_for_the_whole_array(monkeypatch):
    from velmar import _native
    calls = []
    real = _native.invert_array

    def spy(handle, source, target, statuses, count):
        calls.append(count)
        return real(handle, source, target, statuses, count)

    monkeypatch.setattr(_native, "invert_array", spy)
    monkeypatch.setattr(_native, "invert", None)  # the single-point call is not used
    raw, status = velmar.Correction(**TILTED).invert(np.zeros((70, 30, 2)))
    assert calls == [2100] and raw.shape == (70, 30, 2) and status.shape == (70, 30)


def test_the_gap_between_correct_and_the_continuous_forward_on_the_example():
    # The documented size: correct() truncates after every stage, so on the
    # example file's pixels it lies up to 3.21 pixels from the continuous
    # forward in each coordinate (docs/python.md).
    correction = velmar.load(EXAMPLE)
    pixels = np.stack(np.meshgrid(np.arange(640), np.arange(480)), axis=-1)
    gap = np.abs(correction.correct(pixels) - correction.correct_continuous(pixels))
    assert 3.0 < gap.max() <= 3.21


@pytest.mark.parametrize("values", [dict(TILTED, width=64, height=48, rotation=20, sphere_radius=90,
                                         keystone_ax=-32, keystone_ay=-24, keystone_bx=32,
                                         keystone_by=-24, keystone_cx=-16, keystone_cy=12),
                                    dict(width=60, height=40, rotation=-33)],
                         ids=["chain", "rotation"])
def test_exact_maps_agree_with_correct(values):
    correction = velmar.Correction(**values)
    width, height = values["width"], values["height"]
    map_x, map_y = correction.remap_maps(exact=True)
    assert map_x.shape == map_y.shape == (height, width) and map_x.dtype == np.float32
    # Every raw pixel of the image, corrected: the sources of each corrected pixel.
    raw = np.stack(np.meshgrid(np.arange(width), np.arange(height)), axis=-1).reshape(-1, 2)
    hit = correction.correct(raw)
    inside = (hit[:, 0] >= 0) & (hit[:, 0] < width) & (hit[:, 1] >= 0) & (hit[:, 1] < height)
    sources = {}
    for (rx, ry), (cx, cy) in zip(raw[inside].tolist(), hit[inside].tolist()):
        sources.setdefault((cx, cy), []).append((rx, ry))
    continuous, _ = correction.invert(np.stack(np.meshgrid(np.arange(width), np.arange(height)),
                                               axis=-1).astype(np.float64))
    several = 0
    for y in range(height):
        for x in range(width):
            got = (map_x[y, x], map_y[y, x])
            if (x, y) not in sources:
                assert got == (-1, -1), (x, y)
                continue
            assert got in sources[(x, y)], (x, y)
            if len(sources[(x, y)]) > 1 and np.isfinite(continuous[y, x]).all():
                several += 1
                distances = [np.hypot(*(np.subtract(s, continuous[y, x]))) for s in sources[(x, y)]]
                assert np.hypot(*(np.subtract(got, continuous[y, x]))) <= min(distances) + 1e-3
    holes = int((map_x < 0).sum())
    assert holes > 0 and len(sources) > width * height // 3
    if values.get("sphere_radius"):
        assert several > 0


def test_nearest_sampling_by_exact_maps_puts_each_pixel_where_correct_does():
    # A frame whose every pixel holds its own raw coordinates: warped by the
    # exact maps, each corrected pixel shows the raw pixel correct() sends there.
    correction = velmar.Correction(**dict(TILTED, width=80, height=60, keystone_ax=-40, keystone_ay=-30,
                                          keystone_bx=40, keystone_by=-30, keystone_cx=-20,
                                          keystone_cy=15), rotation=7)
    map_x, map_y = correction.remap_maps(exact=True)
    frame = np.stack(np.meshgrid(np.arange(80), np.arange(60)), axis=-1)
    source = map_x >= 0
    warped = np.full((60, 80, 2), -1)
    warped[source] = frame[map_y[source].astype(int), map_x[source].astype(int)]
    ys, xs = np.nonzero(source)
    assert np.array_equal(correction.correct(warped[source]), np.column_stack([xs, ys]))
