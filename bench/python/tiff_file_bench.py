"""veltra.TiffFile and to_dask against tifffile (and against C++) on the same files, one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/tiff_file_bench.py [build] [case ...]

Cases (medians of repeated runs, peers alternating on the same file in the same run):
  stack    a whole read of a 3,000-page 64 x 64 uint16 stack, veltra vs tifffile
  window   a 1024 x 1024 window, and one pixel, through an open TiffFile vs the same read from C++
           through an open pixtiff file (build/bin/tiff_window_bench): into the heap's memory, as
           numpy's zeros, and into a kept block of 2 MiB pages, as TiffFile's outputs of 2-64 MiB
  threads  16 windows of 2000 x 2000, each read with maxworkers=1: 4 Python threads vs 1, on 4 cores
  whole    the pixload benchmark's layouts read whole through TiffFile.asarray vs tifffile
  dask     sum of a 20000 x 20000 uint16 tiled image on a 4-process LocalCluster: veltra.to_dask vs
           tifffile's aszarr + dask.array.from_zarr
The files are written once with tifffile to $VELTRA_BENCH_CACHE/python-bench (default
~/.cache/veltra/python-bench; about 1.6 GB with the pixload benchmark's).
"""

import collections.abc
import concurrent.futures
import os
import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np
import tifffile

import veltra

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from pixload_read_bench import LAYOUTS, cached, picture  # noqa: E402  (the same files)

FOLDER = pathlib.Path(os.environ.get("VELTRA_BENCH_CACHE", pathlib.Path.home() / ".cache/veltra")) / "python-bench"


def tifffile_read(path):
    """tifffile's whole read of a file: series 0 in its shape."""
    with tifffile.TiffFile(path) as tif:
        return tif.asarray()


def median_ms(function, runs):
    """The median of `runs` timed calls, after one untimed. Each result is let go of after its
    clock stops, as the C++ timer frees its buffer and the peer table its results: freeing a
    large array (its pages given back) is no part of the read."""
    function()  # warm-up
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = function()
        times.append((time.perf_counter() - start) * 1000)
        del result
    return statistics.median(times)


def write_once(name, make):
    path = FOLDER / name
    if not path.exists():
        FOLDER.mkdir(parents=True, exist_ok=True)
        part = path.with_suffix(".part")
        make(part)
        part.rename(path)
    return path


def row(case, ours, peer, peer_name):
    print(f"{case:<44} {ours:10.2f} {peer:10.2f} {ours / peer:7.3f}   (peer: {peer_name})", flush=True)


def stack_case(build):
    path = write_once("stack3000.tif", lambda p: tifffile.imwrite(p, picture((3000 * 64, 64), np.uint16)
                                                                  .reshape(3000, 64, 64)))
    np.testing.assert_array_equal(veltra.read_tiff(path), tifffile_read(path))
    ours, peer = [], []
    for _ in range(7):
        ours.append(median_ms(lambda: veltra.read_tiff(path), 5))
        peer.append(median_ms(lambda: tifffile_read(path), 5))
    row("read_tiff 3000 x 64x64 uint16", statistics.median(ours), statistics.median(peer), "tifffile TiffFile.asarray")


def window_case(build):
    program = build / "bin" / "tiff_window_bench"
    for name in LAYOUTS:
        path = cached(name)
        with veltra.TiffFile(path) as tif:
            page = tif.pages[0]
            top, left = (page.imagelength - 1024) // 2, (page.imagewidth - 1024) // 2
            # The 1024^2 window, and one pixel: what a read costs beside its bytes.
            for size, runs in ((1024, 21), (1, 201)):
                window = (slice(top, top + size), slice(left, left + size))
                ours = []
                cpp = []
                cpp_callback = []  # C++ with a callback that never cancels, as Python reads (Ctrl-C)
                cpp_kept = []  # C++ into a kept block of 2 MiB pages, as TiffFile's outputs of 2-64 MiB are
                for _ in range(7):  # alternating, so that both see the same machine
                    ours.append(median_ms(lambda: page.asarray(*window), runs))
                    cpp.append(cpp_window_ms(program, path, top, left, size, runs))
                    cpp_callback.append(cpp_window_ms(program, path, top, left, size, runs, "progress"))
                    cpp_kept.append(cpp_window_ms(program, path, top, left, size, runs, "progress", "kept"))
                ours = statistics.median(ours)
                label = f"{size}^2 window {name}" if size > 1 else f"1 pixel {name}"
                if None in cpp:
                    with tifffile.TiffFile(path) as t:
                        peer = median_ms(lambda: t.asarray()[window], 5)
                    row(label, ours, peer, "tifffile whole read + slice (no C++ timer in this build)")
                else:
                    row(label, ours, statistics.median(cpp), "C++ pixtiff read")
                    if None not in cpp_callback:
                        row(label, ours, statistics.median(cpp_callback), "C++ pixtiff read with a progress callback")
                    if None not in cpp_kept and size > 1:
                        row(label, ours, statistics.median(cpp_kept), "C++ with the callback, into a kept block")


def cpp_window_ms(program, path, top, left, size=1024, runs=21, *extra):
    """The C++ median of the same window through an open pixtiff file, if the build has the timer."""
    try:
        out = subprocess.run([str(program), str(path), str(top), str(left), str(size), str(runs), *extra],
                             capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    for line in out.splitlines():
        if line.startswith("time_ms:"):
            return float(line.split()[1])
    return None


def threads_case(build):
    path = cached("rgb8_deflate_tiles")
    windows = [(slice(r, r + 2000), slice(c, c + 2000)) for r in (0, 2000, 4000, 6000) for c in (0, 2000, 4000, 6000)]
    affinity = os.sched_getaffinity(0)
    os.sched_setaffinity(0, sorted(affinity)[:4])
    try:
        with veltra.TiffFile(path) as tif:
            def one(window):
                return tif.pages[0].asarray(*window, maxworkers=1).sum()

            def serial():
                for w in windows:
                    one(w)

            pool = concurrent.futures.ThreadPoolExecutor(4)

            def threaded():
                list(pool.map(one, windows))

            single = median_ms(serial, 5)
            four = median_ms(threaded, 5)
            pool.shutdown()
    finally:
        os.sched_setaffinity(0, affinity)
    print(f"{'16 windows 2000^2, maxworkers=1, 4 cores':<44} {four:10.2f} {single:10.2f} "
          f"{single / four:7.3f}x faster   (peer: the same reads on one thread)", flush=True)


def whole_case(build):
    for name in LAYOUTS:
        path = cached(name)
        with veltra.TiffFile(path) as tif, tifffile.TiffFile(path) as ref:
            ours = median_ms(lambda: tif.asarray(0), 5)
            peer = median_ms(lambda: ref.asarray(), 5)
        row(f"whole {name} (C order)", ours, peer, "tifffile TiffFile.asarray")


def dask_case(build):
    import dask.array as da
    from dask.distributed import Client, LocalCluster

    def make(p):
        data = np.empty((20000, 20000), np.uint16)
        cols = np.arange(20000, dtype=np.uint32)
        for r in range(0, 20000, 1000):
            rows = np.arange(r, r + 1000, dtype=np.uint32)[:, None]
            data[r:r + 1000] = (rows // 3 + cols // 5 + ((rows * 2654435761) ^ (cols * 40503)) % 16) % 65536
        tifffile.imwrite(p, data, bigtiff=True, tile=(512, 512), photometric="minisblack", compression="zlib",
                         maxworkers=os.cpu_count())

    path = write_once("dask20000.tif", make)

    class TifffileStore(collections.abc.MutableMapping):
        """tifffile's aszarr store, opened in each process: its own store holds an open file and
        does not pickle, so it cannot go to a process cluster as it is."""

        def __init__(self, path):
            self.path, self.store = path, None

        def __getstate__(self):
            return self.path

        def __setstate__(self, path):
            self.path, self.store = path, None

        def _open(self):
            if self.store is None:
                self.store = tifffile.TiffFile(self.path).aszarr()
            return self.store

        def __getitem__(self, key):
            return self._open()[key]

        def __iter__(self):
            return iter(self._open())

        def __len__(self):
            return len(self._open())

        def __setitem__(self, key, value):
            raise PermissionError("read-only")

        def __delitem__(self, key):
            raise PermissionError("read-only")

    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        ours_array = veltra.to_dask(path, maxworkers=1)
        peer_array = da.from_zarr(TifffileStore(str(path)))

        def timed(array):
            # A fresh future each time, released and forgotten before the next: the scheduler
            # would otherwise hand back the result it still holds.
            start = time.perf_counter()
            future = client.compute(array.sum())
            total = future.result()
            ms = (time.perf_counter() - start) * 1000
            future.release()
            del future
            time.sleep(1.0)
            return ms, total

        with veltra.TiffFile(path) as tif:
            ours_arrays = {"to_dask": ours_array, "to_dask(chunks=None)": veltra.to_dask(path, chunks=None, maxworkers=1),
                           "from_zarr(aszarr())": da.from_zarr(tif.aszarr())}
            assert len({timed(a)[1] for a in list(ours_arrays.values()) + [peer_array]}) == 1
            times = {name: [] for name in ours_arrays}
            p = []
            for _ in range(3):
                for name, array in ours_arrays.items():
                    times[name].append(timed(array)[0])
                p.append(timed(peer_array)[0])
        for name, array in ours_arrays.items():
            row(f"dask sum 20000^2 uint16, {name} ({array.npartitions} tasks)", statistics.median(times[name]),
                statistics.median(p), f"tifffile aszarr + from_zarr, the store opened per worker ({peer_array.npartitions} tasks)")


CASES = {"stack": stack_case, "window": window_case, "threads": threads_case, "whole": whole_case, "dask": dask_case}


def main():
    args = sys.argv[1:]
    build = pathlib.Path(args.pop(0) if args and args[0] not in CASES else "build")
    chosen = args or list(CASES)
    print(f"cores: {os.cpu_count()} (usable: {len(os.sched_getaffinity(0))}), load average: "
          + " ".join(f"{x:.2f}" for x in os.getloadavg()))
    print(f"{'case':<44} {'veltra ms':>10} {'peer ms':>10} {'ratio':>7}")
    for name in chosen:
        CASES[name](build)


if __name__ == "__main__":
    main()
