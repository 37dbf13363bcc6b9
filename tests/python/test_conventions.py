"""The package as Python users expect it: typed keyword parameters that mypy --strict holds a
host to, TypeError for a wrong type and ValueError for a wrong value, equality and pickling by
the parameters, warnings of a lenient load, and a hot reload under threads."""
from __future__ import annotations

import concurrent.futures
import math
import multiprocessing
import pickle
import subprocess
import sys
import threading
import types
import warnings

import numpy as np
import pytest

import velmar
from conftest import EXAMPLE, TILTED, parameter_text

# A host that uses the package as documented: mypy --strict finds nothing.
GOOD_HOST = """\
import pickle
from typing import Tuple
import warnings

import numpy as np
import numpy.typing as npt
import velmar

correction = velmar.Correction(width=640, height=480, rotation=1.5, sphere_radius=900,
                               projection_distance=1000, keystone_cx=-160, scale_x=1)
same: bool = correction == velmar.Correction(velmar.Parameters(width=640, height=480))
points: npt.NDArray[np.int32] = correction.correct(np.zeros((5, 1, 2), np.int64))
reals: npt.NDArray[np.float64] = correction.correct_continuous(np.zeros((4, 3, 2)))
raw, status = correction.invert(reals)
first: float = float(raw[0, 0, 0])
map_x, map_y = correction.remap_maps(exact=True)
copy: velmar.Correction = pickle.loads(pickle.dumps(correction))


def report(done: int, total: int) -> bool:
    return done > 10 * total


pairs = np.array([[10, 20, 10.5, 19.5], [600, 400, 601.0, 399.0]])
try:
    fitted, result = correction.fit(pairs, velmar.Stage.ROTATION | velmar.Stage.KEYSTONE,
                                    robust=True, allow_uncertain=False, progress=report)
    rms: float = result.rms
    outliers: Tuple[int, ...] = result.outliers
except velmar.FitUncertainError as uncertain:
    names: Tuple[str, ...] = uncertain.result.poorly_determined
maps = correction.remap_maps(threads=4, progress=lambda done, total: None)
with warnings.catch_warnings():
    warnings.simplefilter("error", velmar.LoadWarning)
    loaded = velmar.load("CorrectPara.ini", strict=True)
"""

# (name, line): each must fail mypy --strict at that one place.
BAD_HOSTS = [
    ("misspelt", "velmar.Correction(widht=640)"),
    ("text-width", 'velmar.Correction(width="640")'),
    ("float-width", "velmar.Correction(width=640.0)"),
    ("both-forms", "velmar.Correction(velmar.Parameters(), width=640)"),
    ("positional-values", "velmar.Correction(640, 480)"),
    ("float-point", "velmar.Correction().correct_point(420.0, 240)"),
    ("exact-text", 'velmar.Correction().remap_maps(exact="yes")'),
    ("exact-positional", "velmar.Correction().remap_maps(True)"),
    ("strict-text", 'velmar.load("CorrectPara.ini", strict="yes")'),
    ("unknown-call", "velmar.Correction().correct_points([[1, 2]])"),
    ("fit-robust-text", 'velmar.Correction().fit([[1, 2, 3.0, 4.0]], velmar.Stage.ROTATION, robust="yes")'),
    ("fit-stages-int", "velmar.Correction().fit([[1, 2, 3.0, 4.0]], 1)"),
    ("fit-option-positional", "velmar.Correction().fit([[1, 2, 3.0, 4.0]], velmar.Stage.ROTATION, True)"),
    ("fit-misspelt-option", "velmar.Correction().fit([[1, 2, 3.0, 4.0]], velmar.Stage.ROTATION, robsut=True)"),
    ("fit-progress-arity",
     "velmar.Correction().fit([[1, 2, 3.0, 4.0]], velmar.Stage.ROTATION, progress=lambda done: False)"),
    ("fit-result-field", "velmar.Correction().fit([[1, 2, 3.0, 4.0]], velmar.Stage.ROTATION)[1].rmss"),
    ("maps-threads-float", "velmar.Correction().remap_maps(threads=1.5)"),
    ("maps-progress-text", 'velmar.Correction().remap_maps(progress="report")'),
]


def test_mypy_strict_accepts_the_documented_uses_and_rejects_mistakes(tmp_path):
    files = {"good_host": GOOD_HOST}
    for name, line in BAD_HOSTS:
        files["bad_" + name.replace("-", "_")] = f"import velmar\n\n{line}\n"
    for module, text in files.items():
        (tmp_path / f"{module}.py").write_text(text)
    checked = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir",
                              str(tmp_path / "cache"), *sorted(f"{m}.py" for m in files)],
                             capture_output=True, text=True, cwd=tmp_path)
    errors = [line for line in checked.stdout.splitlines() if ": error:" in line]
    assert not [e for e in errors if e.startswith("good_host.py")], checked.stdout
    for name, _ in BAD_HOSTS:
        module = "bad_" + name.replace("-", "_")
        found = [e for e in errors if e.startswith(f"{module}.py:")]
        assert found and all(e.startswith(f"{module}.py:3:") for e in found), (name, checked.stdout)


POINTS = np.array([[420, 240], [0, 0]], np.int32)

# (call, exception, text in its message): the type of a value is a TypeError,
# its value (a shape, a range) a ValueError, every time.
WRONG = [
    (lambda c: velmar.Correction(width=640.0), TypeError, "width must be an integer, not float"),
    (lambda c: velmar.Correction(width="640"), TypeError, "width must be an integer, not str"),
    (lambda c: velmar.Correction(widht=640), TypeError, "'widht': did you mean 'width'?"),
    (lambda c: velmar.Correction(640), TypeError, "must be velmar.Parameters, not int"),
    (lambda c: velmar.Correction(velmar.Parameters(rotation="1")), TypeError, "rotation must be a real"),
    (lambda c: velmar.Correction(width=2**31), ValueError, "width 2147483648 is outside"),
    (lambda c: velmar.Correction(rotation=1e39), ValueError, "beyond the single-precision range"),
    (lambda c: c.correct_point(420.0, 240), TypeError, "x must be an integer, not float"),
    (lambda c: c.correct_point(420, np.float32(1)), TypeError, "y must be an integer, not float32"),
    (lambda c: c.correct_point(420, 2**31), ValueError, "y 2147483648 is outside"),
    (lambda c: c.correct_traced(True, 0), TypeError, "x must be an integer, not bool"),
    (lambda c: c.invert_exact("1", 0), TypeError, "x must be an integer, not str"),
    (lambda c: c.correct(POINTS.astype(float)), TypeError, "points must be integers, not float64"),
    (lambda c: c.correct(np.zeros((3, 3), int)), ValueError, "shape"),
    (lambda c: c.correct([[2**40, 0]]), ValueError, "outside the 32-bit range"),
    (lambda c: c.correct(POINTS, out=np.zeros((2, 2))), TypeError, "out must be an int32 array"),
    (lambda c: c.correct(POINTS, out=np.zeros((4, 1), np.int32)), ValueError, "shape"),
    (lambda c: c.correct_continuous(np.array([True, False])), TypeError, "real numbers, not bool"),
    (lambda c: c.correct_continuous(np.zeros(3)), ValueError, "shape"),
    (lambda c: c.invert([["1", "2"]]), TypeError, "real numbers"),
    (lambda c: c.invert(np.zeros((2, 2, 2, 2))), ValueError, "shape"),
    (lambda c: c.remap_maps(exact=None), TypeError, "exact must be True or False, not NoneType"),
    (lambda c: c.fit(np.array([["1", "2", "3", "4"]]), velmar.Stage.ROTATION), TypeError, "numbers"),
    (lambda c: c.fit(np.zeros((3, 3)), velmar.Stage.ROTATION), ValueError, "shape"),
    (lambda c: velmar.load(42), TypeError, ""),
    (lambda c: velmar.load(EXAMPLE, strict=1), TypeError, "strict must be True or False, not int"),
    (lambda c: velmar.load("a\0b.ini"), ValueError, "null byte"),
]


@pytest.mark.parametrize("call, error, text", WRONG, ids=[f"{e.__name__}-{t}" for _, e, t in WRONG])
def test_a_wrong_type_is_a_type_error_and_a_wrong_value_a_value_error(call, error, text):
    correction = velmar.Correction(**TILTED)
    with pytest.raises(error) as caught:
        call(correction)
    assert text in str(caught.value)
    # One class or the other, never both: a caller's except clause for the one
    # does not swallow the other.
    other = ValueError if error is TypeError else TypeError
    assert not isinstance(caught.value, other)


def test_a_value_beyond_its_range_is_also_an_overflow_error():
    for call in (lambda: velmar.Correction(height=-2**31 - 1),
                 lambda: velmar.Correction().correct_point(0, -2**31 - 1),
                 lambda: velmar.Correction().correct(np.array([[2**31, 0]]))):
        with pytest.raises(velmar.OutOfRangeError) as caught:
            call()
        assert isinstance(caught.value, ValueError) and isinstance(caught.value, OverflowError)


# Corrections that correct alike (the same parameters as the library holds
# them and the same stages on) and corrections that do not.
EQUAL = [
    (lambda: velmar.Correction(**TILTED), lambda: velmar.Correction(velmar.Parameters(**TILTED))),
    (lambda: velmar.Correction(rotation=0.1), lambda: velmar.Correction(rotation=float(np.float32(0.1)))),
    (lambda: velmar.Correction(rotation=0.0, width=8), lambda: velmar.Correction(rotation=-0.0, width=8)),
    (lambda: velmar.Correction(rotation=math.nan), lambda: velmar.Correction(rotation=math.nan)),
    (lambda: velmar.Correction(), lambda: velmar.Correction()),
]
UNEQUAL = [
    (lambda: velmar.Correction(**TILTED), lambda: velmar.Correction(**TILTED, rotation=1)),
    (lambda: velmar.Correction(**TILTED), lambda: velmar.Correction(**dict(TILTED, scale_y=2))),
    (lambda: velmar.Correction(rotation=0.1), lambda: velmar.Correction(rotation=0.10000001)),
    # The starting state keeps every point; values of 0 switch the keystone
    # stage on, whose frames put every point of a 0 x 0 image at (0, 0).
    (lambda: velmar.Correction(), lambda: velmar.Correction(velmar.Parameters())),
]


@pytest.mark.parametrize("make_a, make_b", EQUAL)
def test_equal_by_the_parameters(make_a, make_b):
    a, b = make_a(), make_b()
    assert a == b and not a != b and hash(a) == hash(b) and len({a, b}) == 1
    grid = np.array([[x, y] for x in range(-50, 700, 61) for y in range(-40, 520, 59)])
    assert np.array_equal(a.correct(grid), b.correct(grid))


@pytest.mark.parametrize("make_a, make_b", UNEQUAL)
def test_unequal_parameters_or_stages(make_a, make_b):
    a, b = make_a(), make_b()
    assert a != b and len({a, b}) == 2
    assert a != a.parameters and a != None  # noqa: E711


def test_the_starting_state_and_values_of_zero_do_correct_differently():
    assert velmar.Correction().correct_point(5, 7) == (5, 7)
    assert velmar.Correction(velmar.Parameters()).correct_point(5, 7) == (0, 0)


def test_a_loaded_file_equals_its_values(write_parameters):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        loaded = velmar.load(write_parameters(**TILTED))
    assert loaded == velmar.Correction(**TILTED) and loaded.filename is not None


def _pickled(correction: velmar.Correction) -> velmar.Correction:
    copy = pickle.loads(pickle.dumps(correction, protocol=pickle.HIGHEST_PROTOCOL))
    assert isinstance(copy, velmar.Correction) and copy is not correction
    return copy


def test_pickles_by_its_parameters_the_diagnostics_stay_behind(write_parameters):
    grid = np.array([[x, y] for x in range(-50, 700, 23) for y in range(-40, 520, 29)])
    fitted, _ = velmar.Correction(width=640, height=480).fit(
        np.array([[10, 10, 12.0, 11.0], [600, 20, 601.0, 23.0], [300, 400, 298.0, 401.0],
                  [50, 450, 47.0, 452.0]]), velmar.Stage.ROTATION)
    with pytest.warns(velmar.LoadWarning):
        loaded_with_problems = velmar.load(write_parameters(**dict(TILTED, shear_y=None)))
    for correction in (velmar.Correction(), velmar.Correction(**TILTED, rotation=-3, sphere_radius=700),
                       velmar.load(EXAMPLE), fitted, loaded_with_problems):
        copy = _pickled(correction)
        assert copy == correction and copy.parameters == correction.parameters
        assert copy.derived == correction.derived
        assert np.array_equal(copy.correct(grid), correction.correct(grid))
        # Made from values on the other side: no file, no file diagnostics.
        assert copy.filename is None and copy.diagnostics.keys == ()
    assert velmar.load(EXAMPLE).diagnostics.keys != ()


def test_goes_through_multiprocessing():
    # A process of its own, started afresh ("spawn"): the correction reaches
    # it only through its pickle.
    correction = velmar.load(EXAMPLE)
    points = np.array([[x, y] for x in range(0, 640, 17) for y in range(0, 480, 13)], np.int32)
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as pool:
        there = pool.submit(correction.correct, points).result(timeout=120)
        again = pool.submit(_pickled, correction).result(timeout=120)
    assert np.array_equal(there, correction.correct(points))
    assert again == correction


def write_bytes(tmp_path, name: str, data: bytes):
    path = tmp_path / name
    path.write_bytes(data)
    return path


# (name, contents, number of problems worked out by hand, or None where the
# bytes decide it).
PROBLEM_FILES = [
    # Nothing at all: the fifteen keys are missing; points B and C take each
    # coordinate from the point before them ("keystone-from-previous", four
    # times), and the 0 x 0 image of the starting values is "empty-image".
    ("empty", b"", 20),
    # Bytes that are no INI file: at least as many.
    ("random", bytes(np.random.default_rng(5).integers(0, 256, 3000, dtype=np.uint8)), None),
    # A complete file with the width given twice (line 3) and a key that is
    # none of the library's.
    ("repeated-and-unknown", parameter_text(TILTED).replace(
        "图像宽度=640\n", "图像宽度=640\n图像宽度=800\n旋转角=3\n", 1).encode("gbk"), 2),
    # Complete, but saved as UTF-8: the warning "not-gbk".
    ("utf8", parameter_text(TILTED).encode("utf-8"), 1),
]


@pytest.mark.parametrize("name, data, count", PROBLEM_FILES, ids=[p[0] for p in PROBLEM_FILES])
def test_a_lenient_load_of_a_file_with_problems_warns_once(tmp_path, name, data, count):
    path = write_bytes(tmp_path, f"{name}.ini", data)
    with pytest.raises(velmar.StrictLoadError) as refused:
        velmar.load(path, strict=True)
    first = refused.value.message
    # The first problem itself, not the list of what a strict load refuses.
    assert first and "a key is missing or does not parse, a key or section" not in first
    assert str(refused.value) == f"{first}: {path}"
    for load in (velmar.load, velmar.Correction.load):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            correction = load(path)
        assert [w.category for w in caught] == [velmar.LoadWarning], [str(w.message) for w in caught]
        text = str(caught[0].message)
        found = correction.diagnostics.problem_count
        assert found == count if count is not None else found >= 20
        problems = "1 problem" if found == 1 else f"{found} problems"
        assert text.startswith(f"{path}: {problems}, the first: {first} ")
        # It points at the caller's line, not into the package.
        assert caught[0].filename == __file__


def test_a_complete_file_loads_without_a_warning(write_parameters):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        velmar.load(write_parameters(**TILTED))
        velmar.load(EXAMPLE, strict=True)


def test_hot_reload_by_rebinding_a_reference(write_parameters):
    # The documented pattern: load the new file into a new Correction and
    # rebind the shared reference, an attribute of an object; each thread
    # takes the reference once per batch, and the old correction is released
    # when the last thread lets go of it. Every batch is corrected wholly by
    # the one file or the other. (An attribute of a class is not safe on
    # CPython 3.11: its type cache may hand a thread the old correction while
    # the rebinding releases it.)
    first = write_parameters("a/CorrectPara.ini", **TILTED)
    second = write_parameters("b/CorrectPara.ini", **TILTED, rotation=90)
    points = np.array([[x, y] for x in range(0, 640, 9) for y in range(0, 480, 7)], np.int32)
    expected = [velmar.load(first).correct(points), velmar.load(second).correct(points)]
    assert not np.array_equal(*expected)

    shared = types.SimpleNamespace(correction=velmar.load(first))

    stop = threading.Event()
    seen = [[0, 0, 0] for _ in range(4)]

    def work(tally):
        while not stop.is_set():
            result = shared.correction.correct(points)
            matches = [np.array_equal(result, e) for e in expected]
            tally[matches.index(True) if any(matches) else 2] += 1

    threads = [threading.Thread(target=work, args=(tally,)) for tally in seen]
    for thread in threads:
        thread.start()
    for reload in range(60):
        shared.correction = velmar.load(second if reload % 2 == 0 else first)
    stop.set()
    for thread in threads:
        thread.join()
    assert sum(t[2] for t in seen) == 0
    assert sum(t[0] + t[1] for t in seen) > 0


@pytest.mark.parametrize("rotation", [math.nan, math.inf, -math.inf])
def test_a_rotation_that_is_not_finite_is_a_warning(rotation):
    names = [w.name for w in velmar.Correction(**TILTED, rotation=rotation).diagnostics.warnings]
    assert names == ["rotation-not-finite"]
    # A large angle is still an angle.
    assert velmar.Correction(**TILTED, rotation=1e30).diagnostics.warnings == ()
