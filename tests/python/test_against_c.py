"""The package against the library's C host, on many points and configurations;
threads and the GIL; no handle left behind."""
from __future__ import annotations

import gc
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import velmar
from conftest import EXAMPLE, TILTED

INT32_MIN = -2**31
INT32_MAX = 2**31 - 1

# Some configurations have warnings on purpose (a sphere inside the corners,
# a folding plane, the 32-bit limits): their loads warn as documented.
pytestmark = pytest.mark.filterwarnings("ignore::velmar.LoadWarning")

CONFIGS = {
    "example": None,  # examples/CorrectPara.ini: the whole chain
    "tilted-rotated": dict(TILTED, rotation=-37.25),
    "sphere-beyond-corners": dict(TILTED, sphere_radius=250, rotation=3),
    "folding-plane": dict(TILTED, keystone_cx=0, keystone_cy=0, sphere_radius=-900),
    "limits": dict(width=INT32_MAX, height=INT32_MAX, rotation=179.5, sphere_radius=INT32_MIN,
                   projection_distance=INT32_MIN, keystone_ax=INT32_MIN, keystone_ay=INT32_MAX,
                   keystone_bx=INT32_MAX, keystone_by=0, keystone_cx=5, keystone_cy=INT32_MIN),
    "zero-distance-odd-size": dict(TILTED, width=1023, height=767, projection_distance=0, rotation=0.5),
}


def points_for_comparison(count: int) -> np.ndarray:
    """Points inside and around a 640 x 480 image, far away, and at the 32-bit limits."""
    rng = np.random.default_rng(20261222)
    near = rng.integers(-200, 900, size=(count // 2, 2))
    far = rng.integers(INT32_MIN, INT32_MAX, size=(count // 2 - 8, 2), endpoint=True)
    edges = np.array([[INT32_MIN, INT32_MIN], [INT32_MAX, INT32_MAX], [INT32_MIN, INT32_MAX],
                      [INT32_MAX, INT32_MIN], [0, 0], [320, 240], [-1, -1], [639, 479]])
    return np.concatenate([near, far, edges]).astype(np.int64)


def tool_correct(tool: str, path, points: np.ndarray) -> np.ndarray:
    text = "\n".join(f"{x} {y}" for x, y in points.tolist()) + "\n"
    run = subprocess.run([tool, "correct", "--file", str(path)], input=text.encode(),
                         capture_output=True, check=True)
    return np.array(run.stdout.split(), dtype=np.int64).reshape(-1, 2)


@pytest.mark.parametrize("name", list(CONFIGS))
def test_equal_to_the_c_host_on_100000_points(name, tool, write_parameters):
    values = CONFIGS[name]
    path = EXAMPLE if values is None else write_parameters(**values)
    correction = velmar.load(path)
    if values is not None:
        assert correction.parameters == velmar.Correction(**values).parameters
    points = points_for_comparison(100_000)
    result = correction.correct(points)
    assert np.array_equal(result, tool_correct(tool, path, points))
    # The single-point call, CoordCorrect itself, on a part of them.
    for (x, y), got in zip(points[::97].tolist(), result[::97].tolist()):
        assert correction.correct_point(x, y) == tuple(got)


def test_made_from_values_equals_loaded_from_a_file(write_parameters):
    points = points_for_comparison(20_000)
    for name, values in CONFIGS.items():
        if values is None:
            continue
        from_file = velmar.load(write_parameters(f"{name}.ini", **values)).correct(points)
        assert np.array_equal(velmar.Correction(**values).correct(points), from_file), name


def long_call_points(correction: velmar.Correction) -> np.ndarray:
    """Enough points that one array call lasts at least a fifth of a second."""
    count = 1 << 20
    while True:
        points = np.tile(np.array([[420, 240], [17, 400], [633, 3], [300, 251]], np.int32),
                         (count // 4, 1))
        start = time.perf_counter()
        correction.correct(points)
        if time.perf_counter() - start >= 0.2 or count >= 1 << 24:
            return points
        count *= 4


def test_the_gil_is_released_during_the_array_call():
    correction = velmar.load(EXAMPLE)
    points = long_call_points(correction)
    window = {}

    def work():
        window["start"] = time.perf_counter()
        correction.correct(points)
        window["end"] = time.perf_counter()

    old_interval = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    try:
        ticks = []
        worker = threading.Thread(target=work)
        worker.start()
        while worker.is_alive():
            ticks.append(time.perf_counter())
        worker.join()
    finally:
        sys.setswitchinterval(old_interval)
    start, end = window["start"], window["end"]
    # With the GIL held through the call this thread could run only at its
    # very beginning and after its end; the middle of the call is what counts.
    middle = [t for t in ticks if start + 0.25 * (end - start) < t < start + 0.75 * (end - start)]
    assert len(middle) > 1000, f"{len(middle)} steps of the other thread in the middle of a " \
                               f"{end - start:.3f} s call"


def test_one_correction_used_by_many_threads_at_once():
    correction = velmar.load(EXAMPLE)
    points = points_for_comparison(40_000)
    expected = correction.correct(points)
    results = [None] * 8

    def work(index):
        for _ in range(5):
            results[index] = correction.correct(points)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(np.array_equal(r, expected) for r in results)


def test_every_handle_is_released_on_every_path(monkeypatch, tmp_path, write_parameters):
    from velmar import _native
    made, released = [], []
    real_create, real_from_values, real_destroy = (_native.create, _native.create_from_parameters,
                                                   _native.destroy)

    def create(out):
        status = real_create(out)
        made.append(out._obj.value)
        return status

    def create_from_parameters(params, out):
        status = real_from_values(params, out)
        made.append(out._obj.value)
        return status

    def destroy(handle):
        released.append(handle)
        real_destroy(handle)

    monkeypatch.setattr(_native, "create", create)
    monkeypatch.setattr(_native, "create_from_parameters", create_from_parameters)
    monkeypatch.setattr(_native, "destroy", destroy)
    good = write_parameters("good.ini", **TILTED)
    collinear = write_parameters("collinear.ini", **dict(TILTED, keystone_cx=0, keystone_cy=-240))
    attempts = [
        lambda: velmar.load(good).diagnostics,
        lambda: velmar.load(tmp_path / "missing.ini"),
        lambda: velmar.load(tmp_path),
        lambda: velmar.load(collinear, strict=True),
        lambda: velmar.Correction().correct(np.zeros((3, 2), np.int64)),
        lambda: velmar.load(good).correct(np.array([[2**40, 0]])),
        lambda: velmar.Correction(**TILTED).correct(np.zeros((3, 2), np.float64)),
        lambda: repr(velmar.Correction(velmar.Parameters(width=5))),
    ]
    for attempt in attempts:
        try:
            attempt()
        except (velmar.VelmarError, OverflowError, ValueError, TypeError):
            pass
    gc.collect()
    assert len(made) == len(attempts)
    assert sorted(released) == sorted(made)


def test_copies_are_the_correction_and_a_pickle_makes_a_handle_of_its_own():
    # A copy that shared the handle would use it after the original had
    # released it; a pickled handle would be an address in another process.
    import copy
    import pickle
    correction = velmar.Correction(width=640, height=480, rotation=90)
    copies = [copy.copy(correction), copy.deepcopy(correction), copy.deepcopy([correction])[0]]
    assert all(c is correction for c in copies)
    del correction
    gc.collect()
    # Other handles made meanwhile may take the memory of a released one.
    others = [velmar.Correction(width=5, height=7) for _ in range(50)]
    assert [c.correct_point(420, 240) for c in copies] == [(320, 339)] * 3
    unpickled = pickle.loads(pickle.dumps(copies[0]))
    assert unpickled._handle != copies[0]._handle
    assert unpickled.correct_point(420, 240) == (320, 339)
    assert pickle.loads(pickle.dumps(copies[0].parameters)) == velmar.Parameters(
        width=640, height=480, rotation=90)
    assert len(others) == 50
