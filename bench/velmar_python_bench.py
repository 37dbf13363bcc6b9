"""Time per point of the Python package on 1,000,000 points, beside the C array call.

Run by scripts/bench-python (which installs the package into a virtual
environment first); any Python with the package installed runs it too:
``python bench/velmar_python_bench.py [--points N] [--repeat R]``.

For each configuration (640 x 480, projection distance 1000, the angle,
radius and keystone points of the C benchmarks):
  c-array      velmar_correct_array on prepared int32 buffers: one foreign
               call through ctypes, no checks, no allocation;
  int32        Correction.correct on a C-ordered int32 array: the checks and a
               new result array;
  int32-out    the same into a prepared result array (out=);
  int64        Correction.correct on an int64 array: the range check and the
               conversion to int32 on top;
  continuous   Correction.correct_continuous on a float64 array of real
               points inside the image;
  invert       Correction.invert on the same points as corrected targets:
               one call of velmar_invert_array (goal: at most 200 ns a point).
Each figure is the median of R runs, in nanoseconds per point.
"""
from __future__ import annotations

import argparse
import platform
import statistics
import time

import numpy as np

import velmar
from velmar import _native

TILTED = dict(keystone_ax=-320, keystone_ay=-240, keystone_bx=320, keystone_by=-240,
              keystone_cx=-160, keystone_cy=120)
CONFIGS = {
    "rotation": dict(rotation=1.5),
    "spherical": dict(sphere_radius=900),
    "keystone": TILTED,
    "chain": dict(rotation=1.5, sphere_radius=900, keystone_ax=-320, keystone_ay=-240,
                  keystone_bx=320, keystone_by=-240, keystone_cx=-300, keystone_cy=230),
}


def median_ns_per_point(run, count: int, repeat: int) -> float:
    run()  # warm: page faults of fresh arrays, caches
    times = []
    for _ in range(repeat):
        start = time.perf_counter_ns()
        run()
        times.append(time.perf_counter_ns() - start)
    return statistics.median(times) / count


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    count = args.points

    rng = np.random.default_rng(1)
    points32 = np.stack([rng.integers(0, 640, count), rng.integers(0, 480, count)], axis=1).astype(np.int32)
    points64 = points32.astype(np.int64)
    out = np.empty_like(points32)

    print(f"velmar {velmar.__version__} ({velmar.LIBRARY_PATH}), NumPy {np.__version__}, "
          f"Python {platform.python_version()}, {platform.machine()}")
    print(f"{count} points, median of {args.repeat} runs, ns per point")
    reals = np.column_stack([rng.uniform(0, 640, count), rng.uniform(0, 480, count)])
    print(f"{'config':<10} {'c-array':>8} {'int32':>8} {'int32-out':>10} {'int64':>8} {'int32/c':>8} "
          f"{'continuous':>10} {'invert':>8}")
    for name, values in CONFIGS.items():
        # The stages the configuration names; three equal keystone points
        # (the default 0s) leave the keystone stage without a plane.
        correction = velmar.Correction(width=640, height=480, projection_distance=1000, **values)
        handle = correction._handle
        source, target = points32.ctypes.data, out.ctypes.data
        c_array = median_ns_per_point(lambda: _native.correct_array(handle, source, target, count),
                                      count, args.repeat)
        int32 = median_ns_per_point(lambda: correction.correct(points32), count, args.repeat)
        int32_out = median_ns_per_point(lambda: correction.correct(points32, out=out), count,
                                        args.repeat)
        int64 = median_ns_per_point(lambda: correction.correct(points64), count, args.repeat)
        continuous = median_ns_per_point(lambda: correction.correct_continuous(reals), count,
                                         args.repeat)
        targets = correction.correct_continuous(reals)
        invert = median_ns_per_point(lambda: correction.invert(targets), count, args.repeat)
        print(f"{name:<10} {c_array:8.2f} {int32:8.2f} {int32_out:10.2f} {int64:8.2f} "
              f"{int32 / c_array:8.3f} {continuous:10.2f} {invert:8.2f}")


if __name__ == "__main__":
    main()
