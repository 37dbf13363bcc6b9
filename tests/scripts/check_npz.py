"""Checks an .npz of velmar remap with NumPy: numpy.load reads it, it holds
exactly the float32 arrays map_x and map_y of the given shape in C order,
stored uncompressed with correct CRCs, and they equal the expected raw
little-endian float32 files bit for bit.

usage: check_npz.py MAPS.npz ROWS COLUMNS EXPECTED_X EXPECTED_Y
"""
import sys
import zipfile

import numpy as np


def main():
    path, rows, columns, expected_x, expected_y = sys.argv[1:]
    shape = (int(rows), int(columns))
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None, "a CRC does not match"
        assert [info.compress_type for info in archive.infolist()] == [zipfile.ZIP_STORED] * 2
    maps = np.load(path)
    assert sorted(maps.files) == ["map_x", "map_y"], maps.files
    for key, expected_path in (("map_x", expected_x), ("map_y", expected_y)):
        values = maps[key]
        assert values.dtype == np.float32, values.dtype
        assert values.shape == shape, values.shape
        assert values.flags.c_contiguous
        expected = np.fromfile(expected_path, dtype="<f4").reshape(shape)
        differ = np.argwhere(values.view(np.uint32) != expected.view(np.uint32))
        assert differ.size == 0, f"{key} differs at {len(differ)} pixels, first {differ[0]}"
    print("maps match")


if __name__ == "__main__":
    main()
