"""The package as installed: version, typing marker, documentation, the README's example, the exceptions."""
from __future__ import annotations

import importlib.metadata
import inspect
import pathlib
import re
import subprocess
import sys

import pytest

import velmar
from conftest import REPO, TILTED


def test_version_is_the_library_version():
    project = re.search(r"project\(Velmar VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text())
    assert velmar.__version__ == project.group(1)
    assert importlib.metadata.version("velmar") == velmar.__version__


def test_typed_and_documented():
    package = pathlib.Path(velmar.__file__).parent
    assert (package / "py.typed").is_file()
    for name in velmar.__all__:
        item = getattr(velmar, name)
        if inspect.isclass(item) or inspect.isfunction(item):
            assert inspect.getdoc(item), name
            assert item.__module__.startswith("velmar"), name
    for name, member in inspect.getmembers(velmar.Correction):
        if not name.startswith("_"):
            assert inspect.getdoc(member), name
    assert "int32" in str(inspect.signature(velmar.Correction.correct).return_annotation)


def test_the_readme_example(tmp_path, write_parameters, capsys, monkeypatch):
    readme = (REPO / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## Python"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(code.strip().splitlines()) == 5
    write_parameters("cameras/left/CorrectPara.ini", **TILTED)
    monkeypatch.chdir(tmp_path)
    exec(compile(code, "README.md", "exec"), {})
    printed = capsys.readouterr().out.splitlines()
    assert printed[-1] == "(320, 339)"


@pytest.mark.parametrize("status, kind", [
    (1, velmar.VelmarError), (2, velmar.VelmarError), (3, MemoryError), (4, ValueError),
    (5, FileNotFoundError), (6, IsADirectoryError), (7, OSError), (9, velmar.VelmarError),
    (10, velmar.VelmarError), (11, velmar.VelmarError),
])
def test_every_status_has_its_exception(status, kind):
    from velmar import _errors
    error = _errors.error_for(status, "x.ini")
    assert isinstance(error, velmar.VelmarError) and isinstance(error, kind)
    assert error.status == status and error.message and error.message != "unknown status"
    assert str(error) == f"{error.message}: x.ini"
    with pytest.raises(type(error)):
        _errors.check(status)
    _errors.check(0)


def test_types_check_strictly(tmp_path):
    # The package itself under mypy --strict, and a host's code against its
    # hints: py.typed makes mypy use them, so a wrong use is found.
    command = [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache")]
    package = subprocess.run(command + ["-p", "velmar"], capture_output=True, text=True)
    assert package.returncode == 0, package.stdout
    host = tmp_path / "host.py"
    host.write_text("\n".join([
        "import numpy as np",
        "import numpy.typing as npt",
        "import velmar",
        "correction = velmar.Correction(velmar.Parameters(width=640, height=480))",
        "points: npt.NDArray[np.int32] = correction.correct(np.zeros((3, 2), np.int64))",
        "x, y = correction.correct_point(1, 2)",
        "total: int = x + y",
        "names: list[str] = [w.name for w in correction.diagnostics.warnings]",
        "wrong: str = correction.correct_point(1, 2)",
    ]) + "\n")
    checked = subprocess.run(command + [str(host)], capture_output=True, text=True)
    errors = [line for line in checked.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and "host.py:9:" in errors[0], checked.stdout
