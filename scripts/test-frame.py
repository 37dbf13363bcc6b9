"""Draws the raw test frame of scripts/picture: a checkerboard target of 40-pixel
squares with a red dot at every inner corner and a blue cross at the image
centre, as an 8-bit RGB PNG, the kind of frame a camera sees of a calibration
target. Run with Debian's /usr/bin/python3 and python3-pil.

usage: test-frame.py OUT.png WIDTH HEIGHT
"""
import sys

from PIL import Image, ImageDraw

SQUARE = 40


def main():
    out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    image = Image.new("RGB", (width, height), (235, 235, 235))
    draw = ImageDraw.Draw(image)
    for top in range(0, height, SQUARE):
        for left in range(0, width, SQUARE):
            if (top // SQUARE + left // SQUARE) % 2:
                draw.rectangle([left, top, left + SQUARE - 1, top + SQUARE - 1], fill=(40, 40, 40))
    for y in range(SQUARE, height, SQUARE):
        for x in range(SQUARE, width, SQUARE):
            draw.ellipse([x - 4, y - 4, x + 4, y + 4], fill=(220, 30, 30))
    cx, cy = width // 2, height // 2
    draw.line([cx - 20, cy, cx + 20, cy], fill=(30, 60, 220), width=3)
    draw.line([cx, cy - 20, cx, cy + 20], fill=(30, 60, 220), width=3)
    draw.rectangle([0, 0, width - 1, height - 1], outline=(30, 60, 220), width=3)
    image.save(out, optimize=True)


if __name__ == "__main__":
    main()
