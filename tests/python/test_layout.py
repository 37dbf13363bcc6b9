"""The ctypes declarations against velmarc.h: every struct's size and every field's offset,
as a C compiler lays them out."""
from __future__ import annotations

import ctypes
import re
import shutil
import subprocess

import pytest

from conftest import REPO

STRUCTS = ["velmar_point", "velmar_parameters", "velmar_derived", "velmar_load_info", "velmar_key",
           "velmar_duplicate", "velmar_unknown_key", "velmar_warning", "velmar_pair", "velmar_fit_result",
           "velmar_fit_options"]


@pytest.fixture(scope="module")
def c_layout(tmp_path_factory):
    from velmar import _native
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.fail("no C compiler: the build of the library needs one, and so does this test")
    lines = ["#include <stddef.h>", "#include <stdio.h>", "#include <velmarc.h>", "int main(void) {"]
    for name in STRUCTS:
        lines.append(f'printf("{name} %u\\n", (unsigned)sizeof({name}));')
        for field, _ in getattr(_native, name)._fields_:
            lines.append(f'printf("{name}.{field} %u\\n", (unsigned)offsetof({name}, {field}));')
    lines += ["return 0;", "}"]
    folder = tmp_path_factory.mktemp("layout")
    source = folder / "layout.c"
    source.write_text("\n".join(lines) + "\n")
    program = folder / "layout"
    subprocess.run([compiler, "-std=c89", "-pedantic", "-I", str(REPO / "velmarc" / "include"),
                    str(source), "-o", str(program)], check=True)
    output = subprocess.run([str(program)], capture_output=True, text=True, check=True).stdout
    return dict(line.rsplit(" ", 1) for line in output.splitlines())


@pytest.mark.parametrize("name", STRUCTS)
def test_struct_matches_the_header(name, c_layout):
    from velmar import _native
    struct = getattr(_native, name)
    assert ctypes.sizeof(struct) == int(c_layout[name])
    for field, _ in struct._fields_:
        assert getattr(struct, field).offset == int(c_layout[f"{name}.{field}"]), field


def test_header_has_no_struct_fields_the_binding_lacks():
    # The fields the header declares, in its order, are the binding's: a field
    # added to the header fails here even where padding hides it from the sizes.
    from velmar import _native
    header = (REPO / "velmarc" / "include" / "velmarc.h").read_text()
    for name in STRUCTS:
        body = header[header.index(f"typedef struct {name}\n"):]
        body = re.sub(r"/\*.*?\*/", "", body[body.index("{") + 1:body.index("}")], flags=re.S)
        declared = [declaration.split()[-1].split("[")[0].lstrip("*")
                    for declaration in body.split(";") if declaration.strip()]
        assert declared == [f for f, _ in getattr(_native, name)._fields_], name
