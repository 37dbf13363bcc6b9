"""Whole images: ``velmar warp`` against the best pipeline a Python user builds, and remap's memory.

Run by scripts/bench-images (which builds the tool and installs the package
and Debian's python3-opencv first); it takes the tool's path:
``python bench/velmar_images_bench.py --tool build/.../velmar [--size 4096x3072]
[--repeat 3]``.

In one run, on a synthetic camera frame (smooth gradients, a checkerboard and
noise, written by OpenCV) and the example file's values scaled to the size:
  warp       ``velmar warp IN.png OUT.png``: its own reading, maps, resampling
             and writing;
  pipeline   ``cv2.imread``, ``Correction.remap_maps()`` (every core),
             ``cv2.remap`` (bilinear) and ``cv2.imwrite`` (OpenCV's default
             PNG settings), timed the same way in a fresh interpreter each
             time, the import of the packages left out;
  remap      ``velmar remap --out MAPS.npz``: its peak resident memory (the
             kernel's count for the process, ``/usr/bin/time -f %M``) against
             the size of the two maps it writes.
Each time is the best of R runs (the least disturbed on a shared machine).
Goals: warp at most 1.2 times the pipeline, remap's peak at most 1.3 times
the maps.
"""
from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import time

PIPELINE = r"""
import sys, time
import cv2
import velmar
raw_path, ini_path, out_path = sys.argv[1:4]
start = time.perf_counter()
raw = cv2.imread(raw_path, cv2.IMREAD_UNCHANGED)
map_x, map_y = velmar.load(ini_path).remap_maps()
corrected = cv2.remap(raw, map_x, map_y, cv2.INTER_LINEAR)
if not cv2.imwrite(out_path, corrected):
    sys.exit("cannot write " + out_path)
print(time.perf_counter() - start)
"""


def best_of(repeat: int, run) -> float:
    return min(run() for _ in range(repeat))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--size", default="4096x3072")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))

    import cv2
    import numpy as np

    with tempfile.TemporaryDirectory(prefix="velmar-images-") as folder:
        raw = os.path.join(folder, "raw.png")
        ini = os.path.join(folder, "CorrectPara.ini")
        ys, xs = np.mgrid[0:height, 0:width]
        frame = np.stack([xs * 255 // width, ys * 255 // height, ((xs // 64 + ys // 64) % 2) * 200], axis=2)
        noise = np.random.default_rng(1).integers(-8, 8, frame.shape)
        cv2.imwrite(raw, (frame + noise).clip(0, 255).astype(np.uint8))
        sx, sy = width / 640, height / 480
        subprocess.run([args.tool, "write", "--out", ini, "--width", str(width), "--height", str(height),
                        "--rotation", "1.5", "--sphere-radius", str(round(900 * sx)),
                        "--projection-distance", str(round(1000 * sx)),
                        "--keystone-a", f"{round(-320 * sx)},{round(-240 * sy)}",
                        "--keystone-b", f"{round(320 * sx)},{round(-240 * sy)}",
                        "--keystone-c", f"{round(-300 * sx)},{round(230 * sy)}"],
                       check=True, stdout=subprocess.DEVNULL)

        def warp() -> float:
            start = time.perf_counter()
            subprocess.run([args.tool, "warp", "--file", ini, raw, os.path.join(folder, "warp.png")], check=True)
            return time.perf_counter() - start

        def pipeline() -> float:
            result = subprocess.run([sys.executable, "-c", PIPELINE, raw, ini, os.path.join(folder, "cv.png")],
                                    check=True, capture_output=True, text=True)
            return float(result.stdout)

        # Interleaved, so that a busy moment touches both.
        warp_times, pipeline_times = [], []
        for _ in range(args.repeat):
            warp_times.append(warp())
            pipeline_times.append(pipeline())
        warp_s, pipeline_s = min(warp_times), min(pipeline_times)

        maps = os.path.join(folder, "maps.npz")
        result = subprocess.run(["/usr/bin/time", "-f", "%M", args.tool, "remap", "--file", ini, "--out", maps],
                                check=True, capture_output=True, text=True)
        peak_kib = int(result.stderr.strip().splitlines()[-1])
        maps_bytes = 2 * 4 * width * height
        warp_bytes = os.path.getsize(os.path.join(folder, "warp.png"))
        cv_bytes = os.path.getsize(os.path.join(folder, "cv.png"))

    print(f"images of {width} x {height}, {os.cpu_count()} CPUs, best of {args.repeat}")
    print(f"{'velmar warp':28} {warp_s:8.3f} s  ({warp_bytes / 1e6:.1f} MB written)")
    print(f"{'Python pipeline':28} {pipeline_s:8.3f} s  ({cv_bytes / 1e6:.1f} MB written)")
    ratio = warp_s / pipeline_s
    print(f"{'ratio (goal <= 1.2)':28} {ratio:8.3f}    {'met' if ratio <= 1.2 else 'missed'}")
    peak = peak_kib * 1024
    memory = peak / maps_bytes
    print(f"{'velmar remap peak memory':28} {peak / 1e6:8.1f} MB for {maps_bytes / 1e6:.1f} MB of maps: "
          f"{memory:.3f} (goal <= 1.3) {'met' if memory <= 1.3 else 'missed'}")
    # A missed goal fails the run, as the remap benchmark's does.
    return 0 if ratio <= 1.2 and memory <= 1.3 else 1


if __name__ == "__main__":
    sys.exit(main())
