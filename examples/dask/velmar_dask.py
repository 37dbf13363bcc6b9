"""Correcting more points and frames than one machine holds, with Dask's distributed scheduler.

Two jobs, each split into tasks that any worker of a Dask cluster runs:

- points: a large point set, as a NumPy array or a folder of ``.npy``
  chunks (``dask.array.to_npy_stack``), corrected chunk by chunk with
  ``Correction.correct`` (or ``correct_continuous``), bit for bit as one
  process corrects it;
- images: a folder of frames (PNG: grey of 8 or 16 bits, RGB, RGBA), each
  warped into a corrected frame of the same name by the exact maps
  (``remap_maps(exact=True)``), which agree with ``correct()`` pixel for
  pixel.

The correction goes to the workers by its parameters (a ``Correction``
pickles so): they need the velmar package and its library, not the parameter
file. The maps are made once and sent to every worker once. The images are
read and written by the workers, so their folders must be at the same path
for every worker (a shared file system) on a real cluster.

Run on this machine (a LocalCluster of two worker processes)::

    python velmar_dask.py --file CorrectPara.ini images frames/ corrected/
    python velmar_dask.py --file CorrectPara.ini points points.npy corrected-points/

or on a cluster, with ``--scheduler tcp://HOST:8786`` (see docs/scale-out.md).
"""
from __future__ import annotations

import argparse
import os
import pathlib
import sys
from typing import Any, List, Sequence, Tuple

import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import velmar

# Points per task: a few megabytes each way, a small part of a second of work.
CHUNK_POINTS = 1_000_000


def prepare(client: Client) -> None:
    """Makes this module importable on every worker, for the image tasks."""
    client.upload_file(os.path.abspath(__file__))


def correct_points(correction: velmar.Correction, points: Any, *, continuous: bool = False,
                   chunk_points: int = CHUNK_POINTS) -> da.Array:
    """The corrected points, as a Dask array of the shape of ``points`` ((N, 2)).

    ``points``: an (N, 2) NumPy array, a memory map of one (``np.load(path,
    mmap_mode="r")``) or a Dask array, which is split into chunks of
    ``chunk_points`` points (rows); each chunk is one task. int32 results as
    ``correction.correct`` gives them, or float64 ones of
    ``correction.correct_continuous`` with ``continuous=True``. Nothing runs
    until the result is computed or stored.
    """
    if not isinstance(points, da.Array):
        points = da.from_array(points, chunks=(chunk_points, 2))
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"points must have the shape (N, 2), not {points.shape}")
    # One chunk along the pair axis: each task holds whole points.
    points = points.rechunk({1: 2})
    # meta: the result's type, so that Dask need not call the correction on
    # an empty array to find it.
    if continuous:
        return points.map_blocks(correction.correct_continuous, dtype=np.float64,
                                 meta=np.empty((0, 2), np.float64))
    return points.map_blocks(correction.correct, dtype=np.int32, meta=np.empty((0, 2), np.int32))


def warp(raw: np.ndarray, map_x: np.ndarray, map_y: np.ndarray) -> Tuple[np.ndarray, int]:
    """The corrected frame of ``raw`` by exact maps, and the number of its pixels without a
    source (left 0): ``raw[map_y, map_x]`` where the maps are not -1."""
    if raw.shape[:2] != map_x.shape:
        raise ValueError(f"the frame is {raw.shape[1]} x {raw.shape[0]} pixels, the correction's "
                         f"image {map_x.shape[1]} x {map_x.shape[0]}")
    source = map_x >= 0
    out = np.zeros_like(raw)
    out[source] = raw[map_y[source].astype(np.intp), map_x[source].astype(np.intp)]
    return out, int(source.size - np.count_nonzero(source))


def warp_file(source: str, target: str, maps: Tuple[np.ndarray, np.ndarray]) -> Tuple[str, int]:
    """Reads the frame at ``source``, writes its corrected frame to ``target``; a task."""
    from PIL import Image
    with Image.open(source) as image:
        # Modes whose pixels are their values: a palette's indices, or
        # packed bits, would be resampled as if they were.
        # (Pillow reads a 16-bit grey PNG as mode I and writes it back so.)
        if image.mode not in ("L", "I", "I;16", "RGB", "RGBA", "LA"):
            raise ValueError(f"{source}: frames of mode {image.mode} are not taken; convert them "
                             "to L, RGB or RGBA first")
        raw = np.asarray(image)
        mode = image.mode
    out, without_source = warp(raw, *maps)
    Image.fromarray(out, mode=mode).save(target)
    return target, without_source


def warp_folder(client: Client, correction: velmar.Correction, source: str, target: str,
                pattern: str = "*.png") -> List[Tuple[str, int]]:
    """Warps every frame of the folder ``source`` that matches ``pattern`` into ``target``.

    One task a frame; returns (file written, pixels without a source) for each,
    in the order of the file names.
    """
    names = sorted(path.name for path in pathlib.Path(source).glob(pattern))
    os.makedirs(target, exist_ok=True)
    maps = client.scatter(correction.remap_maps(exact=True), broadcast=True)
    futures = client.map(warp_file, [os.path.join(source, name) for name in names],
                         [os.path.join(target, name) for name in names], maps=maps, pure=False)
    return client.gather(futures)


def local_cluster(workers: int = 2) -> LocalCluster:
    """A cluster of worker processes on this machine, on 127.0.0.1 only and without the
    dashboard: it needs no network and opens no port beyond the loopback."""
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None)


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--file", required=True, help="the parameter file")
    parser.add_argument("--scheduler", help="the scheduler's address; a LocalCluster without it")
    parser.add_argument("--continuous", action="store_true",
                        help="points: correct_continuous (float64) instead of correct (int32)")
    parser.add_argument("job", choices=["points", "images"])
    parser.add_argument("source", help="points: a .npy file of shape (N, 2) or a folder of "
                        "to_npy_stack chunks; images: a folder of PNG frames")
    parser.add_argument("target", help="points: a folder for the to_npy_stack chunks; "
                        "images: a folder for the corrected frames")
    args = parser.parse_args(argv)
    correction = velmar.load(args.file, strict=True)
    cluster = None if args.scheduler else local_cluster()
    with Client(args.scheduler or cluster) as client:
        prepare(client)
        if args.job == "points":
            points = (da.from_npy_stack(args.source) if os.path.isdir(args.source)
                      else np.load(args.source, mmap_mode="r"))
            da.to_npy_stack(args.target, correct_points(correction, points, continuous=args.continuous),
                            axis=0)
        else:
            for written, without_source in warp_folder(client, correction, args.source, args.target):
                print(f"{written}: {without_source} pixels without a source")
    if cluster is not None:
        cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
