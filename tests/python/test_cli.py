"""python -m velmar check: the report of the velmar tool's check, byte for byte."""
from __future__ import annotations

import json
import os
import subprocess
import sys

import pytest

from conftest import EXAMPLE, TILTED, parameter_text

FILES = {
    "complete": TILTED,
    "whole-chain": dict(TILTED, rotation=-12.5, sphere_radius=-900),
    "folding": dict(TILTED, keystone_cx=0, keystone_cy=0),
    "collinear-beyond-sphere": dict(TILTED, keystone_cx=0, keystone_cy=-240, sphere_radius=300),
    "missing-and-unparsable": dict(TILTED, height=None, rotation="1.5.3", keystone_cy=None,
                                   scale_x="\x1b[31mred"),
    "empty-image": dict(width=0, height=0, rotation=3),
    "no-pixels": dict(width=-640, height=480, projection_distance=1000),
    "beyond-range": dict(width=2**31 - 1, height=2**31 - 1, projection_distance=1),
    "repeats": None,
}
# Repeated keys and sections, unknown keys (one with a likely meaning), a key
# before the first section, a value text with a quote and a backslash.
REPEATS = (parameter_text(TILTED).replace("[校正参数]", "[校正参数]\n旋转角=5\nfoo=\"a\\b\"\n旋转角度=3", 1)
           + "[采集参数]\n图像宽度=1\n图像高度=2\n")


def run(*args: str, cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run(list(args), capture_output=True, cwd=cwd)


def write(tmp_path, name: str) -> str:
    path = tmp_path / f"{name} 标定.ini"
    text = REPEATS if name == "repeats" else parameter_text(FILES[name])
    path.write_bytes(("stray=1\n" + text if name == "repeats" else text).encode("gbk"))
    return str(path)


@pytest.mark.parametrize("name", ["example", *FILES])
def test_check_matches_the_tool(name, tool, tmp_path):
    path = str(EXAMPLE) if name == "example" else write(tmp_path, name)
    ours = run(sys.executable, "-m", "velmar", "check", path, cwd=tmp_path)
    theirs = run(tool, "check", path, cwd=tmp_path)
    assert ours.stdout.decode() == theirs.stdout.decode()
    assert ours.returncode == theirs.returncode
    assert ours.stderr == b""


def test_utf8_file(tool, tmp_path):
    path = tmp_path / "u.ini"
    path.write_bytes(parameter_text(TILTED).encode("utf-8"))
    ours = run(sys.executable, "-m", "velmar", "check", str(path))
    assert ours.stdout == run(tool, "check", str(path)).stdout
    assert b"Encoding: UTF-8\n" in ours.stdout


@pytest.mark.parametrize("make", [lambda d: d / "missing.ini", lambda d: d], ids=["missing", "folder"])
def test_a_file_that_cannot_be_read(make, tmp_path):
    path = make(tmp_path)
    ours = run(sys.executable, "-m", "velmar", "check", str(path))
    assert ours.returncode == 2 and ours.stdout == b""
    assert ours.stderr.decode().startswith(f'velmar check: "{path}": ')


def same_as_the_tool(tool, args, cwd, env=None):
    """Runs python -m velmar and the tool with args; both give the same bytes and status."""
    ours = subprocess.run([sys.executable, "-m", "velmar", *args], capture_output=True, cwd=cwd, env=env)
    theirs = subprocess.run([tool, *args], capture_output=True, cwd=cwd, env=env)
    assert (ours.stdout, ours.stderr, ours.returncode) == (theirs.stdout, theirs.stderr, theirs.returncode)
    return ours


def sized(size):
    def make(folder):
        path = folder / "large.ini"
        with open(path, "wb") as file:
            file.truncate(size)  # no block written: only the size counts
        return path.name
    return make


def odd_name(exists):
    def make(folder):
        name = b"\xff\xfe \xb1\xea.ini"  # not UTF-8: GBK, as a Chinese system may name a file
        if exists:
            with open(os.path.join(os.fsencode(folder), name), "wb") as file:
                file.write(parameter_text(TILTED).encode("gbk"))
        return os.fsdecode(name)
    return make


@pytest.mark.parametrize("make, status", [
    (lambda d: "missing.ini", 2),
    (lambda d: ".", 2),
    (lambda d: "", 2),
    (lambda d: "/proc/self/mem", 2),
    (sized(16 * 1024 * 1024 + 1), 2),  # refused unread
    (sized(16 * 1024 * 1024), 1),      # read: all keys missing
    (odd_name(True), 0),
    (odd_name(False), 2),
    (lambda d: "\ufeff\u202emissing.ini", 2),  # a byte-order mark and a right-to-left override
], ids=["missing", "folder", "empty-name", "unreadable", "over-16-MiB", "16-MiB", "not-utf8-name",
        "not-utf8-name-missing", "invisible-characters-missing"])
@pytest.mark.parametrize("options", [[], ["--json"]], ids=["text", "json"])
def test_files_that_cannot_be_read_and_odd_names_as_the_tool(make, status, options, tool, tmp_path):
    assert same_as_the_tool(tool, ["check", *options, make(tmp_path)], tmp_path).returncode == status


def test_file_option_and_default_file(tool, tmp_path):
    (tmp_path / "CorrectPara.ini").write_bytes(parameter_text(TILTED).encode("gbk"))
    for args in (["check"], ["check", "--file", "CorrectPara.ini"], ["check", "--file=CorrectPara.ini"],
                 ["check", "--strict", "--file", "CorrectPara.ini", "--json"]):
        assert same_as_the_tool(tool, args, tmp_path).returncode == 0, args
    for args in (["check", "--file"], ["check", "--file", "a", "--file", "b"], ["check", "--file", "a", "b"]):
        ours = run(sys.executable, "-m", "velmar", *args, cwd=tmp_path)
        assert ours.returncode == 2 == run(tool, *args, cwd=tmp_path).returncode, args
        assert ours.stdout == b""


def test_output_in_utf8_whatever_the_locale(tool, tmp_path):
    path = write(tmp_path, "missing-and-unparsable")
    for encoding in ("latin-1", "ascii", "gbk"):
        env = dict(os.environ, PYTHONIOENCODING=encoding)
        same_as_the_tool(tool, ["check", path], tmp_path, env)
        same_as_the_tool(tool, ["check", "--json", path], tmp_path, env)
        same_as_the_tool(tool, ["check", "--file", "missing 标定.ini"], tmp_path, env)


def test_output_that_cannot_be_written(tool, tmp_path):
    if not os.path.exists("/dev/full"):
        pytest.fail("no /dev/full: the test needs a file that refuses every write")
    for options in ([], ["--json"]):
        with open("/dev/full", "wb") as full:
            ours = subprocess.run([sys.executable, "-m", "velmar", "check", *options, str(EXAMPLE)],
                                  stdout=full, stderr=subprocess.PIPE)
            theirs = subprocess.run([tool, "check", *options, str(EXAMPLE)], stdout=full,
                                    stderr=subprocess.PIPE)
        assert ours.returncode == theirs.returncode == 2
        assert ours.stderr == theirs.stderr == b"velmar check: cannot write standard output: " \
                                                 b"No space left on device\n"


def test_usage_errors():
    assert run(sys.executable, "-m", "velmar").returncode == 2
    assert run(sys.executable, "-m", "velmar", "check", "a", "b").returncode == 2
    assert run(sys.executable, "-m", "velmar", "check", "--frobnicate", "a").returncode == 2
    help_run = run(sys.executable, "-m", "velmar", "check", "--help")
    assert help_run.returncode == 0 and help_run.stdout.startswith(b"usage: python -m velmar check")


def test_strict_and_json_match_the_tool(tool, tmp_path):
    for name in FILES:
        path = write(tmp_path, name)
        for options in (["--strict"], ["--json"], ["--strict", "--json"]):
            ours = run(sys.executable, "-m", "velmar", "check", *options, path)
            theirs = run(tool, "check", *options, path)
            assert ours.stdout.decode() == theirs.stdout.decode(), (name, options)
            assert ours.returncode == theirs.returncode, (name, options)


def test_strict_and_json(tmp_path):
    complete = write(tmp_path, "complete")
    folding = write(tmp_path, "folding")
    broken = write(tmp_path, "missing-and-unparsable")
    assert run(sys.executable, "-m", "velmar", "check", "--strict", complete).returncode == 0
    assert run(sys.executable, "-m", "velmar", "check", folding).returncode == 0
    assert run(sys.executable, "-m", "velmar", "check", "--strict", folding).returncode == 1
    result = run(sys.executable, "-m", "velmar", "check", "--json", broken)
    assert result.returncode == 1
    document = json.loads(result.stdout)
    assert document["file"] == broken
    assert document["parameters"]["keystone"] == [[-320, -240], [320, -240], [-160, -240]]
    assert document["parameters"]["scale"] == [1.0, 1.0]
    statuses = {k["key"]: (k["status"], k.get("text")) for k in document["keys"]}
    assert statuses["图像高度"] == ("missing", None)
    assert statuses["旋转角度"] == ("unparsable", "1.5.3")
    assert statuses["图像宽度"] == ("read", "640")
    assert document["stages"] == {"rotation": False, "spherical": False, "keystone": True}
    codes = [w["code"] for w in document["warnings"]]
    assert "no-pixels" in codes and "keystone-from-previous" in codes
