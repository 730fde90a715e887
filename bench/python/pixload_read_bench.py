"""What veltra.pixload.read costs over the same module call made from C++.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/pixload_read_bench.py [build [small]]

For each generated layout and region, the C++ side is `veltra pixload FILE ... --time N` (the
median of N calls of the module through the host, after a warm-up) and the Python side the
median of N calls of veltra.pixload.read on the same request in this process; the two alternate
for ROUNDS (11) rounds and the table shows the medians over the rounds and their ratio. The images
(about 450 MB) are written once with tifffile to $VELTRA_BENCH_CACHE/python (default
~/.cache/veltra/python-bench).
"""

import math
import os
import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np
import tifffile

import veltra

CALLS = 7
ROUNDS = 11


def picture(shape, dtype):
    rows = np.arange(shape[0], dtype=np.uint32)[:, None]
    cols = np.arange(shape[1], dtype=np.uint32)[None, :]
    grey = (rows // 3 + cols // 5 + ((rows * 2654435761) ^ (cols * 40503)) % 16).astype(np.uint32)
    image = np.stack([grey + 60 * s for s in range(shape[2])], axis=-1) if len(shape) == 3 else grey
    if np.dtype(dtype).kind == "f":
        return (image / 64.0).astype(dtype)
    return (image % (np.iinfo(dtype).max + 1)).astype(dtype)


LAYOUTS = {
    "rgb8_strips": dict(shape=(8192, 8192, 3), dtype=np.uint8, photometric="rgb", rowsperstrip=64),
    "rgb8_deflate_tiles": dict(shape=(8192, 8192, 3), dtype=np.uint8, photometric="rgb", tile=(256, 256),
                               compression="zlib"),
    "grey16_deflate_strips": dict(shape=(8192, 8192), dtype=np.uint16, photometric="minisblack", rowsperstrip=32,
                                  compression="zlib"),
    "float32_planes": dict(shape=(3, 4096, 4096), dtype=np.float32, photometric="rgb", planarconfig="separate",
                           rowsperstrip=16),
}

REGIONS = {
    "whole": (None, None),
    "crop": ("3584:1:4607", "3584:1:4607"),
    "step4": ("0:4:inf", "0:4:inf"),
}


def cached(name):
    folder = pathlib.Path(os.environ.get("VELTRA_BENCH_CACHE", pathlib.Path.home() / ".cache/veltra")) / "python-bench"
    path = folder / f"{name}.tif"
    if not path.exists():
        folder.mkdir(parents=True, exist_ok=True)
        layout = dict(LAYOUTS[name])
        shape = layout.pop("shape")
        data = picture(shape if len(shape) != 3 or shape[0] != 3 else shape[1:] + (3,), layout.pop("dtype"))
        if layout.get("planarconfig") == "separate":
            data = np.moveaxis(data, -1, 0)
        tifffile.imwrite(path.with_suffix(".part"), data, **layout)
        path.with_suffix(".part").rename(path)
    return path


def axis(text):
    start, step, stop = text.split(":")
    return (float(start), float(step), math.inf if stop == "inf" else float(stop))


def cpp_median(program, path, region):
    args = [program, "pixload", str(path), "--time", str(CALLS)]
    if region[0]:
        args += ["--rows", region[0], "--cols", region[1]]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return float(next(line.split()[1] for line in out.splitlines() if line.startswith("time_ms:")))


def python_median(path, region):
    rows, cols = (axis(region[0]), axis(region[1])) if region[0] else (None, None)
    veltra.pixload.read(path, rows=rows, cols=cols)  # warm-up, as the C++ side has
    times = []
    for _ in range(CALLS):
        start = time.perf_counter()
        image, _, _ = veltra.pixload.read(path, rows=rows, cols=cols)
        times.append((time.perf_counter() - start) * 1000)
        del image
    return statistics.median(times)


def small_page():
    """One 64 x 64 uint16 page: a read whose cost is the call's fixed costs."""
    folder = pathlib.Path(os.environ.get("VELTRA_BENCH_CACHE", pathlib.Path.home() / ".cache/veltra")) / "python-bench"
    path = folder / "grey16_64.tif"
    if not path.exists():
        folder.mkdir(parents=True, exist_ok=True)
        tifffile.imwrite(path.with_suffix(".part"), picture((64, 64), np.uint16), photometric="minisblack")
        path.with_suffix(".part").rename(path)
    return path


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    program = str(build / "bin" / "veltra")
    print(f"cores: {os.cpu_count()} (usable: {len(os.sched_getaffinity(0))}), load average: {os.getloadavg()}")
    print(f"{'case':<36} {'C++ ms':>9} {'Python ms':>10} {'ratio':>7}")
    # The small page first; `small` after the build folder runs only it.
    cases = [("grey16_64", lambda _: small_page(), {"whole": (None, None)})]
    if "small" not in sys.argv[2:]:
        cases += [(name, cached, REGIONS) for name in LAYOUTS]
    for name, make, regions in cases:
        path = make(name)
        for region_name, region in regions.items():
            cpp, py = [], []
            for _ in range(ROUNDS):
                cpp.append(cpp_median(program, path, region))
                py.append(python_median(path, region))
            c, p = statistics.median(cpp), statistics.median(py)
            print(f"{name + ' ' + region_name:<36} {c:9.3f} {p:10.3f} {p / c:7.3f}", flush=True)


if __name__ == "__main__":
    main()
