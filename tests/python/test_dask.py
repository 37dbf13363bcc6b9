"""The Dask example (examples/dask): points in chunks and a folder of frames on a LocalCluster
of two worker processes, equal to what one process gives."""
from __future__ import annotations

import logging
import runpy
import types

import dask.array as da
import distributed
import numpy as np
import pytest
from PIL import Image

import velmar
from conftest import EXAMPLE, REPO, TILTED

# The example's file as a namespace: it is not an importable module, so the
# workers receive its functions by value.
velmar_dask = types.SimpleNamespace(
    **runpy.run_path(str(REPO / "examples" / "dask" / "velmar_dask.py"), run_name="velmar_dask"))

# A small frame of the whole chain: enough pixels for holes and for pixels
# that several raw pixels reach.
VALUES = dict(TILTED, width=80, height=60, rotation=4, sphere_radius=120, keystone_ax=-40,
              keystone_ay=-30, keystone_bx=40, keystone_by=-30, keystone_cx=-20, keystone_cy=15)


@pytest.fixture(scope="module")
def client():
    # Worker processes of their own, on the loopback only, without the
    # dashboard: no network, and the correction reaches them pickled.
    cluster = velmar_dask.local_cluster(workers=2)
    cluster_client = distributed.Client(cluster)
    logging.getLogger("distributed").setLevel(logging.ERROR)
    velmar_dask.prepare(cluster_client)
    yield cluster_client
    cluster_client.close()
    cluster.close()


def test_points_in_chunks_equal_one_process(client):
    correction = velmar.Correction(**TILTED, rotation=1.5, sphere_radius=900)
    rng = np.random.default_rng(11)
    points = np.column_stack([rng.integers(-100, 740, 100_003), rng.integers(-100, 580, 100_003)])
    result = velmar_dask.correct_points(correction, points, chunk_points=25_000)
    assert result.npartitions == 5
    corrected = client.compute(result).result()
    assert corrected.dtype == np.int32 and np.array_equal(corrected, correction.correct(points))
    continuous = client.compute(velmar_dask.correct_points(correction, points.astype(np.float64),
                                                           continuous=True,
                                                           chunk_points=25_000)).result()
    assert np.array_equal(continuous, correction.correct_continuous(points), equal_nan=True)
    assert len(client.scheduler_info()["workers"]) == 2


def test_a_folder_of_frames_equals_one_process(client, tmp_path):
    correction = velmar.Correction(**VALUES)
    source, target = tmp_path / "frames", tmp_path / "corrected"
    source.mkdir()
    rng = np.random.default_rng(3)
    frames = {f"frame-{i:03}.png": rng.integers(1, 256, (60, 80, 3), dtype=np.uint8) for i in range(6)}
    frames["grey.png"] = rng.integers(1, 256, (60, 80), dtype=np.uint8)
    frames["deep.png"] = rng.integers(1, 65536, (60, 80), dtype=np.uint16)
    for name, pixels in frames.items():
        Image.fromarray(pixels).save(source / name)
    (source / "notes.txt").write_text("not a frame")
    done = velmar_dask.warp_folder(client, correction, str(source), str(target))
    assert [written for written, _ in done] == [str(target / name) for name in sorted(frames)]
    map_x, map_y = correction.remap_maps(exact=True)
    for (written, without_source), name in zip(done, sorted(frames)):
        with Image.open(written) as image:
            warped = np.asarray(image)
        here, here_without = velmar_dask.warp(frames[name], map_x, map_y)
        if name == "deep.png":  # read back as Pillow's 32-bit mode I, the values kept
            warped = warped.astype(np.uint16)
        assert np.array_equal(warped, here) and without_source == here_without
    # Independently of the maps' maker: every pixel with a source shows the
    # raw pixel that correct() puts there, and the others stay 0.
    ys, xs = np.nonzero(map_x >= 0)
    raw = np.column_stack([map_x[ys, xs], map_y[ys, xs]]).astype(np.int64)
    assert np.array_equal(correction.correct(raw), np.column_stack([xs, ys]))
    grey = np.asarray(Image.open(target / "grey.png"))
    assert np.array_equal(grey[ys, xs], frames["grey.png"][raw[:, 1], raw[:, 0]])
    assert (grey[map_x < 0] == 0).all() and 0 < without_source < map_x.size


def test_a_palette_frame_is_refused(tmp_path):
    # Its pixels are indices into a palette, no values to resample. (The task
    # itself, here: how a worker's exception reaches the client is Dask's.)
    Image.fromarray(np.zeros((60, 80), np.uint8)).convert("P").save(tmp_path / "palette.png")
    maps = velmar.Correction(**VALUES).remap_maps(exact=True)
    with pytest.raises(ValueError, match="mode P are not taken"):
        velmar_dask.warp_file(str(tmp_path / "palette.png"), str(tmp_path / "out.png"), maps)
    assert not (tmp_path / "out.png").exists()


def test_the_command_line_on_a_scheduler_given_by_its_address(client, tmp_path, capsys):
    correction = velmar.load(EXAMPLE)
    points = np.stack(np.meshgrid(np.arange(-20, 660, 7), np.arange(-20, 500, 5)), axis=-1).reshape(-1, 2)
    np.save(tmp_path / "points.npy", points)
    address = client.scheduler.address
    assert address.startswith("tcp://127.0.0.1:")
    assert velmar_dask.main(["--file", str(EXAMPLE), "--scheduler", address, "points",
                             str(tmp_path / "points.npy"), str(tmp_path / "corrected")]) == 0
    assert np.array_equal(da.from_npy_stack(str(tmp_path / "corrected")).compute(),
                          correction.correct(points))
    frames = tmp_path / "frames"
    frames.mkdir()
    Image.fromarray(np.full((480, 640), 200, np.uint8)).save(frames / "flat.png")
    assert velmar_dask.main(["--file", str(EXAMPLE), "--scheduler", address, "images", str(frames),
                             str(tmp_path / "warped")]) == 0
    map_x, _ = correction.remap_maps(exact=True)
    holes = int((map_x < 0).sum())
    assert capsys.readouterr().out == f"{tmp_path / 'warped' / 'flat.png'}: {holes} pixels without a source\n"
