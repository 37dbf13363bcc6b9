"""Checks that velmar warp --exact is cv2.remap of the raw image with the maps
of velmar remap --exact and nearest-neighbour sampling, pixel for pixel: the
colours of every pixel, and an alpha of 255 where the maps give a source and
0 (with colour 0) where they hold -1.

With OpenCV (Debian's python3-opencv) the resampling is cv2.remap itself;
without it, the same nearest-neighbour lookup in NumPy, and the script says
which it used.

usage: check_exact_warp.py RAW.png MAPS.npz WARPED.png
"""
import sys
import zlib

import numpy as np


def read_png(path):
    """An 8-bit RGB or RGBA PNG (as velmar writes and the test makes them) as
    an array of height x width x channels, read with zlib alone."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour, interlace = header[8], header[9], header[12]
    assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    out = np.zeros((height, stride), dtype=np.uint8)
    previous = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], np.frombuffer(line[1:], dtype=np.uint8).astype(np.int32)
        current = np.zeros(stride, dtype=np.int32)
        for x in range(stride):
            left = current[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 0:
                value = row[x]
            elif kind == 1:
                value = row[x] + left
            elif kind == 2:
                value = row[x] + up
            elif kind == 3:
                value = row[x] + (left + up) // 2
            else:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                value = row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)
            current[x] = value & 0xFF
        out[y] = current
        previous = current
    return out.reshape(height, width, channels)


def main():
    raw_path, maps_path, warped_path = sys.argv[1:]
    maps = np.load(maps_path)
    map_x, map_y = maps["map_x"], maps["map_y"]
    raw = read_png(raw_path)[:, :, :3]
    warped = read_png(warped_path)
    assert warped.shape[:2] == map_x.shape and warped.shape[2] == 4, warped.shape
    source = map_x >= 0
    try:
        import cv2
    except ImportError:
        cv2 = None
    if cv2 is not None:
        colours = cv2.remap(raw, map_x, map_y, cv2.INTER_NEAREST, borderMode=cv2.BORDER_CONSTANT,
                            borderValue=(0, 0, 0))
        how = "cv2.remap " + cv2.__version__
    else:
        colours = np.zeros_like(raw)
        colours[source] = raw[map_y[source].astype(np.intp), map_x[source].astype(np.intp)]
        how = "NumPy nearest-neighbour lookup (no cv2)"
    expected = np.dstack([colours, np.where(source, 255, 0).astype(np.uint8)])
    expected[~source] = 0
    differ = np.argwhere(np.any(expected != warped, axis=2))
    assert differ.size == 0, f"{len(differ)} pixels differ, first at (y, x) = {tuple(differ[0])}"
    assert 0 < source.sum() < source.size, "the case should have pixels with and without a source"
    print(f"warp --exact is {how} of the exact maps, pixel for pixel")


main()
