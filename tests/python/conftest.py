"""Fixtures of the Python package's tests: parameter files written by the test."""
from __future__ import annotations

import os
import pathlib
from typing import Callable, Dict, Optional, Union

import pytest

# Section, key (as in the file, GBK) and the field of velmar.Parameters, in
# the order the library reads them.
KEYS = [
    ("采集参数", "图像宽度", "width"),
    ("采集参数", "图像高度", "height"),
    ("校正参数", "旋转角度", "rotation"),
    ("校正参数", "变形球面半径", "sphere_radius"),
    ("校正参数", "投影点到投影平面距离", "projection_distance"),
    ("校正参数", "梯形校正平面点Ax", "keystone_ax"),
    ("校正参数", "梯形校正平面点Ay", "keystone_ay"),
    ("校正参数", "梯形校正平面点Bx", "keystone_bx"),
    ("校正参数", "梯形校正平面点By", "keystone_by"),
    ("校正参数", "梯形校正平面点Cx", "keystone_cx"),
    ("校正参数", "梯形校正平面点Cy", "keystone_cy"),
    ("校正参数", "X方向切变系数", "shear_x"),
    ("校正参数", "Y方向切变系数", "shear_y"),
    ("校正参数", "X方向缩放系数", "scale_x"),
    ("校正参数", "Y方向缩放系数", "scale_y"),
]

# The tilted keystone plane of the documentation: 640 x 480, D = 1000.
TILTED = dict(width=640, height=480, projection_distance=1000, keystone_ax=-320,
              keystone_ay=-240, keystone_bx=320, keystone_by=-240, keystone_cx=-160,
              keystone_cy=120)
# Three image corners: the flat plane, every point stays.
FLAT = dict(TILTED, keystone_cx=-320, keystone_cy=240)

Value = Union[int, float, str, None]


def parameter_text(values: Dict[str, Value]) -> str:
    """The text of a parameter file; a field given as None is left out, any other field not given is 0."""
    lines = []
    section = None
    for sec, key, field in KEYS:
        value = values.get(field, 1 if field.startswith("scale") else 0)
        if sec != section:
            lines.append(f"[{sec}]")
            section = sec
        if value is not None:
            lines.append(f"{key}={value}")
    return "\n".join(lines) + "\n"


@pytest.fixture
def write_parameters(tmp_path: pathlib.Path) -> Callable[..., pathlib.Path]:
    """write_parameters(NAME, **values) writes a GBK parameter file into a fresh folder."""

    def write(name: str = "CorrectPara.ini", text: Optional[str] = None, **values: Value) -> pathlib.Path:
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes((parameter_text(values) if text is None else text).encode("gbk"))
        return path

    return write


@pytest.fixture(scope="session")
def tool() -> str:
    """The velmar tool of the same build as the library (scripts/test-python sets VELMAR_TOOL)."""
    path = os.environ.get("VELMAR_TOOL")
    if not path:
        pytest.fail("VELMAR_TOOL is not set: scripts/test-python gives the tool of the library's build")
    return path


REPO = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = REPO / "examples" / "CorrectPara.ini"
