"""Loading parameter files: any path, the failures, diagnostics, strict loading."""
from __future__ import annotations

import os
import pathlib

import numpy as np
import pytest

import velmar
from conftest import EXAMPLE, KEYS, TILTED


def test_path_with_spaces_and_non_ascii_characters(write_parameters, monkeypatch):
    path = write_parameters("标定 files/Kamera ü 1/my parameters é.ini", **TILTED)
    expected = velmar.Correction(**TILTED).parameters
    for given in (path, str(path), os.fsencode(path)):
        correction = velmar.load(given)
        assert correction.parameters == expected
        assert correction.correct_point(439, 6) == (439, 5)
        assert correction.filename == str(path)
    # Relative to the current folder, which loading leaves as it is.
    monkeypatch.chdir(path.parent)
    assert velmar.Correction.load(path.name).parameters == expected
    assert pathlib.Path.cwd() == path.parent


def test_two_files_loaded_side_by_side(write_parameters):
    first = velmar.load(write_parameters("a/CorrectPara.ini", **TILTED))
    second = velmar.load(write_parameters("b/CorrectPara.ini", **TILTED, rotation=90))
    assert first.correct_point(420, 240) == (470, 240)
    assert second.correct_point(420, 240) == (320, 427)


def test_the_example_file():
    correction = velmar.load(EXAMPLE)
    params = correction.parameters
    assert (params.width, params.height, params.rotation, params.sphere_radius) == (640, 480, 1.5, 900)
    assert params.keystone == ((-320, -240), (320, -240), (-300, 230))
    diagnostics = correction.diagnostics
    assert diagnostics.encoding == velmar.Encoding.GBK and diagnostics.encoding_name == "GBK"
    assert [(k.section, k.key) for k in diagnostics.keys] == [(s, k) for s, k, _ in KEYS]
    assert all(k.status == velmar.KeyStatus.READ for k in diagnostics.keys)
    assert diagnostics.keys[2].text == "1.5" and not diagnostics.keys[2].is_integer
    assert diagnostics.keys[0].is_integer
    assert diagnostics.problems == () and diagnostics.warnings == ()
    assert diagnostics.duplicates == () and diagnostics.unknown_keys == ()
    assert correction.derived.stages == velmar.Stage.ROTATION | velmar.Stage.SPHERICAL | velmar.Stage.KEYSTONE


def test_diagnostics_of_a_broken_file(write_parameters):
    text = "\n".join([
        "[采集参数]",                 # 1
        "图像宽度=640",               # 2
        "图像宽度=800",               # 3  given twice: the first counts
        "图像高=480",                 # 4  not a key of the library
        "[校正参数]",                 # 5
        "旋转角度=abc",               # 6  does not parse
        "投影点到投影平面距离=1000",  # 7
        "梯形校正平面点Ax=-320",      # 8
        "梯形校正平面点Ay=-240",      # 9
        "梯形校正平面点Bx=320",       # 10
        "梯形校正平面点By=-240",      # 11
        "梯形校正平面点Cx=-160",      # 12
        "梯形校正平面点Cy=120",       # 13
        "[采集参数]",                 # 14 the section again: ignored with its keys
        "图像高度=480",               # 15
    ]) + "\n"
    with pytest.warns(velmar.LoadWarning, match="problems, the first: "):
        correction = velmar.load(write_parameters(text=text))
    diagnostics = correction.diagnostics
    found = {k.key: (k.status, k.line, k.text) for k in diagnostics.keys}
    assert found["图像宽度"] == (velmar.KeyStatus.READ, 2, "640")
    assert found["图像高度"] == (velmar.KeyStatus.MISSING, 0, None)
    assert found["旋转角度"] == (velmar.KeyStatus.UNPARSABLE, 6, "abc")
    assert found["梯形校正平面点Cy"] == (velmar.KeyStatus.READ, 13, "120")
    assert [k.key for k in diagnostics.problems] == [
        "图像高度", "旋转角度", "变形球面半径", "X方向切变系数", "Y方向切变系数", "X方向缩放系数",
        "Y方向缩放系数"]
    assert {(d.section, d.key, d.first_line, d.repeat_line, d.count, d.ignored_keys)
            for d in diagnostics.duplicates} == {("采集参数", "图像宽度", 2, 3, 2, 0),
                                                 ("采集参数", None, 1, 14, 2, 1)}
    assert [(u.section, u.key, u.line, u.suggestion, u.suggestion_section)
            for u in diagnostics.unknown_keys] == [("采集参数", "图像高", 4, "图像高度", "采集参数")]
    assert "no-pixels" in [w.name for w in diagnostics.warnings]
    # What the library uses: the first width, the starting values for the rest.
    params = correction.parameters
    assert (params.width, params.height, params.rotation, params.scale_x) == (640, 0, 0.0, 1.0)
    assert correction.derived.stages == velmar.Stage.KEYSTONE


def test_a_garbage_file_loads_and_says_so(write_parameters, tmp_path):
    path = tmp_path / "garbage.ini"
    path.write_bytes(bytes(range(256)) * 4)
    with pytest.warns(velmar.LoadWarning, match="garbage.ini: [0-9]+ problems"):
        correction = velmar.load(path)
    diagnostics = correction.diagnostics
    assert len(diagnostics.keys) == 15
    assert all(k.status == velmar.KeyStatus.MISSING for k in diagnostics.keys)
    names = {w.name for w in diagnostics.warnings}
    assert "empty-image" in names
    assert all(w.message for w in diagnostics.warnings)
    assert correction.correct_point(123, 456) == (0, 0)  # a 0 x 0 image
    with pytest.raises(velmar.StrictLoadError) as caught:
        velmar.load(path, strict=True)
    assert caught.value.status == 8
    assert caught.value.diagnostics == diagnostics
    assert caught.value.filename == str(path)


def test_strict_loading(write_parameters):
    complete = write_parameters("complete.ini", **TILTED)
    assert velmar.load(complete, strict=True).parameters == velmar.Correction(**TILTED).parameters
    collinear = write_parameters("collinear.ini", **dict(TILTED, keystone_cx=0, keystone_cy=-240))
    with pytest.warns(velmar.LoadWarning, match="1 problem, the first: the keystone points"):
        assert [w.name for w in velmar.load(collinear).diagnostics.warnings] == ["keystone-collinear"]
    with pytest.raises(velmar.StrictLoadError) as caught:
        velmar.load(collinear, strict=True)
    assert [w.name for w in caught.value.diagnostics.warnings] == ["keystone-collinear"]
    assert str(caught.value).endswith(": " + str(collinear))
    missing = write_parameters("missing.ini", **dict(TILTED, shear_y=None))
    with pytest.raises(velmar.StrictLoadError):
        velmar.load(missing, strict=True)


@pytest.mark.parametrize("make, error, builtin, status", [
    (lambda d: d / "no such file.ini", velmar.FileMissingError, FileNotFoundError, 5),
    (lambda d: d, velmar.FileIsFolderError, IsADirectoryError, 6),
    (lambda d: os.fsdecode(os.fsencode(str(d)) + b"/\xff\xfe.ini"), velmar.InvalidPathError, ValueError, 4),
], ids=["missing", "folder", "not-utf8"])
def test_files_that_cannot_be_loaded(tmp_path, make, error, builtin, status):
    path = make(tmp_path)
    with pytest.raises(error) as caught:
        velmar.load(path)
    assert isinstance(caught.value, builtin) and isinstance(caught.value, velmar.VelmarError)
    assert caught.value.status == status
    from velmar import _errors
    assert caught.value.message == _errors.message_of(status) != "unknown status"
    assert str(caught.value) == f"{caught.value.message}: {os.fsdecode(os.fsencode(path))}"


def test_unreadable_file(write_parameters):
    # A file that opens but fails at its first read, for root too; and one
    # without read permission, where that keeps a user out.
    paths = ["/proc/self/mem"]
    if os.geteuid() != 0:
        path = write_parameters(**TILTED)
        path.chmod(0)
        paths.append(path)
    for path in paths:
        with pytest.raises(velmar.FileUnreadableError) as caught:
            velmar.load(path)
        assert isinstance(caught.value, OSError) and caught.value.status == 7


def test_null_byte_in_the_path():
    with pytest.raises(ValueError, match="null byte"):
        velmar.load("Correct\0Para.ini")
    with pytest.raises(TypeError):
        velmar.load(42)  # type: ignore[arg-type]


def test_file_saved_as_utf8(tmp_path):
    from conftest import parameter_text
    path = tmp_path / "utf8.ini"
    path.write_bytes(b"\xef\xbb\xbf" + parameter_text(TILTED).encode("utf-8"))
    with pytest.warns(velmar.LoadWarning, match="not GBK"):
        correction = velmar.load(path)
    diagnostics = correction.diagnostics
    assert diagnostics.encoding == velmar.Encoding.UTF8_BOM
    assert [w.name for w in diagnostics.warnings] == ["not-gbk"]
    assert correction.correct(np.array([[439, 6]])).tolist() == [[439, 5]]


def test_values_without_a_file_have_no_file_diagnostics():
    diagnostics = velmar.Correction(width=0, height=0).diagnostics
    assert diagnostics.encoding == velmar.Encoding.NONE and diagnostics.encoding_name is None
    assert diagnostics.keys == () and diagnostics.duplicates == () and diagnostics.unknown_keys == ()
    # Warnings about the values themselves remain.
    assert "empty-image" in [w.name for w in diagnostics.warnings]
