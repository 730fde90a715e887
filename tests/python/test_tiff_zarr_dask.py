"""TiffFile.aszarr and veltra.to_dask against numpy and tifffile, on threads and on a
dask.distributed cluster of worker processes."""

import os
import pickle

import dask
import dask.array as da
import numpy as np
import pytest
import tifffile
import zarr

import veltra
from conftest import picture, reference


def write_tiled_stack(path, shape=(3, 100, 90), tile=(32, 16)):
    data = picture(shape, np.uint16)
    tifffile.imwrite(path, data, tile=tile, compression="zlib", photometric="minisblack")
    return data


def write_pyramid(path):
    base = picture((96, 80, 3), np.uint8)
    with tifffile.TiffWriter(path) as tif:
        tif.write(base, subifds=2, tile=(16, 16), photometric="rgb")
        tif.write(base[::2, ::2], tile=(16, 16), photometric="rgb", subfiletype=1)
        tif.write(base[::4, ::4], tile=(16, 16), photometric="rgb", subfiletype=1)
    return [base, base[::2, ::2], base[::4, ::4]]


def test_zarr_store_chunks_are_the_tiles(tmp_path):
    path = tmp_path / "tiled.tif"
    data = write_tiled_stack(path)
    with veltra.TiffFile(path) as tif:
        store = tif.aszarr()
        z = zarr.open(store, mode="r")
        assert (z.shape, z.chunks, z.dtype) == ((3, 100, 90), (1, 32, 16), np.uint16)
        np.testing.assert_array_equal(z[:], data)
        np.testing.assert_array_equal(z[1, 95:, -20::3], data[1, 95:, -20::3])
        np.testing.assert_array_equal(da.from_zarr(store).sum(axis=0).compute(), data.sum(axis=0))
        with tifffile.TiffFile(path) as reference:
            assert zarr.open(reference.aszarr(), mode="r").chunks == z.chunks


@pytest.mark.parametrize("chunks", [(2, 50, 45), (3, 7, -1), (1, None, 90)])
def test_zarr_store_with_chunks_of_choice(tmp_path, chunks):
    path = tmp_path / "tiled.tif"
    data = write_tiled_stack(path)
    with veltra.TiffFile(path) as tif:
        z = zarr.open(tif.aszarr(chunks=chunks), mode="r")
        np.testing.assert_array_equal(z[:], data)
        np.testing.assert_array_equal(z[:, 3:99:4, 5], data[:, 3:99:4, 5])


def test_zarr_store_of_strips_rgb_and_planar(tmp_path):
    for i, options in enumerate([dict(photometric="rgb", rowsperstrip=7),
                              dict(photometric="rgb", planarconfig="separate", rowsperstrip=5)]):
        path = tmp_path / f"s{i}.tif"
        shape = (33, 20, 3) if "planarconfig" not in options else (3, 33, 20)
        data = picture(shape, np.uint8)
        tifffile.imwrite(path, data, **options)
        with veltra.TiffFile(path) as tif:
            z = zarr.open(tif.aszarr(), mode="r")
            assert z.chunks == ((7, 20, 3) if i == 0 else (3, 5, 20))
            np.testing.assert_array_equal(z[:], data)


def test_zarr_store_of_a_pyramid_is_a_group(tmp_path):
    path = tmp_path / "pyramid.tif"
    levels = write_pyramid(path)
    with veltra.TiffFile(path) as tif:
        group = zarr.open(tif.aszarr(), mode="r")
        assert isinstance(group, zarr.hierarchy.Group)
        for i, level in enumerate(levels):
            np.testing.assert_array_equal(group[str(i)][:], level)
        one = zarr.open(tif.aszarr(level=2), mode="r")
        np.testing.assert_array_equal(one[:], levels[2])


def test_zarr_store_is_read_only_and_pickles(tmp_path):
    path = tmp_path / "tiled.tif"
    data = write_tiled_stack(path)
    with veltra.TiffFile(path) as tif:
        store = tif.aszarr(key=1)
        with pytest.raises(PermissionError):
            store[".zarray"] = b"{}"
        with pytest.raises(KeyError):
            store["9.9"]
        copy = pickle.loads(pickle.dumps(store))
        np.testing.assert_array_equal(zarr.open(copy, mode="r")[:], data[1])
    with veltra.TiffFile(path.read_bytes()) as tif:
        copy = pickle.loads(pickle.dumps(tif.aszarr()))
        np.testing.assert_array_equal(zarr.open(copy, mode="r")[:], data)


@pytest.mark.parametrize("chunks", ["auto", None, (1, 40, 40), (2, 100, 30)])
def test_to_dask_equals_the_whole_read(tmp_path, chunks):
    path = tmp_path / "tiled.tif"
    data = write_tiled_stack(path)
    array = veltra.to_dask(path, chunks=chunks)
    assert (array.shape, array.dtype) == (data.shape, data.dtype)
    with dask.config.set(scheduler="threads"):
        np.testing.assert_array_equal(array.compute(), data)
        np.testing.assert_array_equal(array[:, -10:, ::7].compute(), data[:, -10:, ::7])
    if chunks is None:
        assert array.chunksize == (1, 32, 16)


def test_to_dask_of_a_series_with_axes(tmp_path):
    path = tmp_path / "ij.tif"
    data = picture((2, 3, 2, 20, 16), np.uint16)
    tifffile.imwrite(path, data, imagej=True, metadata={"axes": "TZCYX"})
    array = veltra.to_dask(path, chunks=(1, 2, 2, 7, 16))
    np.testing.assert_array_equal(array.compute(scheduler="sync"), reference(path))
    level = veltra.to_dask(write_pyramid_path(tmp_path), level=1)
    np.testing.assert_array_equal(level.compute(scheduler="sync"), reference(tmp_path / "p.tif", level=1))
    pages = veltra.to_dask(path, key=slice(2, 8, 2))
    np.testing.assert_array_equal(pages.compute(scheduler="sync"), reference(path, key=slice(2, 8, 2)))


def write_pyramid_path(tmp_path):
    write_pyramid(tmp_path / "p.tif")
    return tmp_path / "p.tif"


def test_to_dask_tasks_are_small(tmp_path):
    path = tmp_path / "stack.tif"
    with tifffile.TiffWriter(path) as tif:
        for i in range(300):
            tif.write(np.full((8, 8), i, np.uint16), metadata=None)
    array = veltra.to_dask(path, chunks=(1, 8, 8))
    graph = dict(array.__dask_graph__())
    sizes = [len(pickle.dumps(task)) for task in graph.values()]
    assert max(sizes) < 1000
    np.testing.assert_array_equal(array.compute(scheduler="sync"), reference(path))


@pytest.mark.parametrize("chunks", [None, (1, 50, 45)])
def test_to_dask_reads_fuse_with_the_next_blockwise_step(tmp_path, chunks):
    # No read is a task of its own once Dask optimises a reduction: each is fused into its
    # block's chunk step, as from_zarr's are, so no block is kept or sent between workers alone.
    path = tmp_path / "tiled.tif"
    data = write_tiled_stack(path)
    array = veltra.to_dask(path, chunks=chunks)
    (total,) = dask.optimize(array.astype(np.uint64).sum())
    keys = dict(total.__dask_graph__())
    assert not [k for k in keys if isinstance(k, tuple) and k[0] == array.name]
    assert total.compute(scheduler="sync") == data.astype(np.uint64).sum()


def rewrite(path, data, how, stamp):
    """Writes ``data`` over the file at ``path`` so that one part of what keys a kept handle
    changes: "in place" (same inode and size, the modification time moves on), "replaced" (a
    new file renamed over it, given the old time back) or "grown" (a longer file, in place,
    given the old time back)."""
    part = path.with_name(path.name + ".new")
    tifffile.imwrite(part if how == "replaced" else path, data, tile=(16, 16), photometric="minisblack",
                     description="x" * (400 if how == "grown" else 10), metadata=None)
    if how == "replaced":
        os.replace(part, path)
    os.utime(path, ns=(stamp.st_atime_ns, stamp.st_mtime_ns + (10**9 if how == "in place" else 0)))


@pytest.mark.parametrize("how", ["in place", "replaced", "grown"])
def test_to_dask_tasks_see_a_file_changed_since_they_last_read_it(tmp_path, how):
    # A process keeps the files its tasks read open: a file rewritten, replaced or resized since
    # is read anew, never through the handle of what was there before.
    path = tmp_path / "changing.tif"
    before = picture((64, 48), np.uint16)
    after = before[::-1] + 7
    tifffile.imwrite(path, before, tile=(16, 16), photometric="minisblack", description="x" * 10, metadata=None)
    stamp = os.stat(path)
    np.testing.assert_array_equal(veltra.to_dask(path, chunks=None).compute(scheduler="sync"), before)
    rewrite(path, after, how, stamp)
    changed = os.stat(path)
    assert (changed.st_ino != stamp.st_ino, changed.st_size != stamp.st_size,
            changed.st_mtime_ns != stamp.st_mtime_ns) == {"in place": (False, False, True),
                                                          "replaced": (True, False, False),
                                                          "grown": (False, True, False)}[how]
    np.testing.assert_array_equal(veltra.to_dask(path, chunks=None).compute(scheduler="sync"), after)


def test_to_dask_keeps_a_few_files_open_and_closes_them_at_exit(tmp_path):
    # Reads of many files keep a bounded number open; those kept are closed when the
    # interpreter exits (an exit handler registered before veltra's runs after it and sees).
    paths = []
    for i in range(12):
        paths.append(tmp_path / f"{i}.tif")
        tifffile.imwrite(paths[-1], np.full((8, 8), i, np.uint8), photometric="minisblack")
    script = f"""
import atexit, sys
handles = []
def check():
    from veltra import _dask
    closed = []
    for h in handles:
        try:
            h.page_count()
            closed.append(False)
        except ValueError:
            closed.append(True)
    print(len(handles), sum(closed), len(_dask._open))
    sys.stdout.flush()
atexit.register(check)
import numpy as np
import veltra
from veltra import _dask
paths = {[str(p) for p in paths]!r}
for i, p in enumerate(paths):
    assert int(veltra.to_dask(p).compute(scheduler="sync")[0, 0]) == i
handles.extend(_dask._open.values())
assert len(handles) == _dask.KEPT_FILES < len(paths)
assert _dask.handle_of(paths[-1]) is _dask.handle_of(paths[-1])
"""
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    kept, closed, left = (int(x) for x in done.stdout.split())
    assert (kept, closed, left) == (veltra._dask.KEPT_FILES, veltra._dask.KEPT_FILES, 0)


@pytest.fixture(scope="module")
def cluster_client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                       worker_dashboard_address=None, silence_logs=40)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def test_distributed_reduction_equals_numpy(tmp_path, cluster_client):
    path = tmp_path / "big.tif"
    data = picture((4096, 4096), np.uint16)          # 32 MiB in 256 tiles
    tifffile.imwrite(path, data, tile=(256, 256), photometric="minisblack")
    array = veltra.to_dask(path, chunks=(1024, 1024), maxworkers=1)
    assert array.npartitions == 16
    total = cluster_client.compute(array.astype(np.uint64).sum()).result()
    assert total == data.astype(np.uint64).sum()
    with veltra.TiffFile(path) as tif:
        store = tif.aszarr()
        column = cluster_client.compute(da.from_zarr(store)[:, 1000:1010].max(axis=1)).result()
    np.testing.assert_array_equal(column, data[:, 1000:1010].max(axis=1))


def test_distributed_failure_is_the_same_exception(tmp_path, cluster_client):
    path = tmp_path / "gone.tif"
    tifffile.imwrite(path, picture((256, 256), np.uint16), tile=(64, 64), photometric="minisblack")
    array = veltra.to_dask(path, chunks=(64, 64))
    os.remove(path)
    with pytest.raises(Exception) as local:
        veltra.read_tiff(path)
    with pytest.raises(Exception) as remote:
        cluster_client.compute(array.sum()).result()
    assert type(remote.value) is type(local.value)
    assert isinstance(remote.value, FileNotFoundError)
    assert getattr(remote.value, "identifier", None) == getattr(local.value, "identifier", None)
