"""The Python readers of the peer table that bench/peers/run drives: tifffile, GDAL, and pixload
from Python (veltra-py: the reader library through ``veltra.TiffFile``, PYTHONPATH=build/python).

    /usr/bin/python3 bench/peers/peers.py TOOL CASE_JSON [--repeat N]     TOOL: tifffile, gdal, veltra-py

CASE_JSON is one case of `peers_bench list`. Prints one JSON line per region, timed as the C++
readers are (peer_common.hpp): wall milliseconds from the open of the file to the pixels in
memory in a fresh array, after one untimed read, the result let go of outside the timed span;
interpreter start and imports are not timed. Each tool has its usual ways of making a read: each
is timed once, and the fastest is then timed --repeat times and reported, with its "variant". The checksum is the one of peer_common.hpp,
taken over the result as rows x cols x samples in C order.
"""

import json
import os
import sys
import time

import numpy as np


def checksum(a):
    """sum of word[i] * (2i + 1) mod 2**64 over the little-endian 64-bit words of a's C-order bytes."""
    b = np.ascontiguousarray(a).reshape(-1).view(np.uint8)
    pad = (-b.size) % 8
    if pad:
        b = np.concatenate([b, np.zeros(pad, np.uint8)])
    w = b.view("<u8")
    total, piece = 0, 1 << 22
    for at in range(0, w.size, piece):
        part = w[at:at + piece]
        weights = np.arange(at, at + part.size, dtype=np.uint64) * np.uint64(2) + np.uint64(1)
        total = (total + int((part * weights).sum(dtype=np.uint64))) % (1 << 64)
    return f"{total:016x}"


def sums(a, bilevel):
    out = {"checksum": checksum(a)}
    if bilevel:
        out["checksum_nonzero"] = checksum((a != 0).astype(np.uint8))
        out["checksum_zero"] = checksum((a == 0).astype(np.uint8))
    return out


def time_reads(repeat, read):
    """Milliseconds of each timed read, after one untimed read."""
    del_me = read()
    del del_me
    ms = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = read()
        ms.append((time.perf_counter() - start) * 1000)
        del result
    return ms


def fastest(reads, repeat):
    """(variant, times, read) of the fastest way: each way warmed and timed once, then the
    fastest timed `repeat` times."""
    probes = [(time_reads(1, read)[0], variant, read) for variant, read in reads]
    _, variant, read = min(probes, key=lambda p: p[0])
    return variant, time_reads(repeat, read), read


def cores():
    return len(os.sched_getaffinity(0))


def region_slices(region):
    (r0, step, r1), (c0, _, c1) = region["rows"], region["cols"]
    return slice(r0, r1 + 1, step), slice(c0, c1 + 1, step)


def tifffile_reads(case, region, state):
    """(variant, read) pairs: tifffile's whole-file read at each maxworkers for whole reads; for a region
    the zarr store (only the chunks it touches) and the whole read at its fastest
    maxworkers, then numpy slicing."""
    import tifffile
    import zarr

    file = case["file"]
    with tifffile.TiffFile(file) as t:
        separate = t.pages[0].planarconfig == 2 and t.pages[0].samplesperpixel > 1
    rows, cols = region_slices(region)
    key = (slice(None), rows, cols) if separate else (rows, cols)
    workers = sorted({None, 1, cores()}, key=lambda m: -1 if m is None else m)
    whole = region["name"] == "whole"

    def whole_read(m):
        with tifffile.TiffFile(file) as t:
            return t.asarray(maxworkers=m)

    reads = []
    if whole:
        for m in workers:
            reads.append((f"asarray maxworkers={m}", lambda m=m: whole_read(m)))
    else:
        m = state.get("maxworkers")
        reads.append((f"asarray+slice maxworkers={m}", lambda: np.ascontiguousarray(whole_read(m)[key])))

    def from_zarr():
        with tifffile.TiffFile(file) as t:
            return zarr.open(t.aszarr(), mode="r")[key]

    if not whole:
        reads.append(("aszarr+slice", from_zarr))
    # Planes first (the file's own layout) as tifffile returns them; moved last to compare.
    return reads, (lambda a: np.moveaxis(a, 0, -1)) if separate else (lambda a: a)


def gdal_reads(case, region, state):
    """(variant, read) pairs: ReadAsArray of the window, band- or pixel-interleaved; a step
    through buf_xsize/buf_ysize, GDAL's own decimation (nearest neighbour, which samples the
    centre of each step x step block: rows[2::4], not rows[::4])."""
    from osgeo import gdal

    file = case["file"]
    (r0, step, r1), (c0, _, c1) = region["rows"], region["cols"]
    xsize, ysize = c1 - c0 + 1, r1 - r0 + 1
    buf = dict(buf_xsize=(xsize + step - 1) // step, buf_ysize=(ysize + step - 1) // step) if step > 1 else {}
    reads = []
    for interleave in ("band", "pixel"):
        def read(interleave=interleave):
            ds = gdal.Open(file)
            a = ds.ReadAsArray(c0, r0, xsize, ysize, interleave=interleave, **buf)
            ds = None
            return a

        reads.append((f"ReadAsArray interleave={interleave}", read))

    def as_rows_cols_samples(a):
        if a.ndim == 3 and a.shape[0] == case["samples"] and case["samples"] > 1 and a.shape[-1] != case["samples"]:
            return np.moveaxis(a, 0, -1)
        return a

    return reads, as_rows_cols_samples


def veltra_reads(case, region, state):
    """One way, as a Python caller reads a region: ``veltra.TiffFile(path)`` opened per read, then
    ``asarray(rows=slice(...), cols=slice(...))`` in C order (series 0, tifffile's shape).
    Separate planes come back as tifffile gives them, samples first (the reader writes each
    plane whole, as pixload-row does); they are moved last only to take the checksum."""
    import veltra

    file = case["file"]
    if "separate" not in state:
        with veltra.TiffFile(file) as t:
            state["separate"] = t.pages[0].planarconfig == 2 and t.pages[0].samplesperpixel > 1
    rows, cols = region_slices(region)

    def read():
        with veltra.TiffFile(file) as t:
            return t.asarray(rows=rows, cols=cols, order="C")

    return [("TiffFile.asarray order=C", read)], (lambda a: np.moveaxis(a, 0, -1)) if state["separate"] else (lambda a: a)


READERS = {"tifffile": tifffile_reads, "gdal": gdal_reads, "veltra-py": veltra_reads}


def run(tool, case, repeat):
    bilevel = case["bits"] == 1
    reader = READERS[tool]
    whole_result = None
    state = {}
    for region in case["regions"]:
        out = {"tool": tool, "case": case["case"], "region": region["name"], "ok": True, "variant": "", "note": ""}
        try:
            reads, normalise = reader(case, region, state)
            variant, ms, read = fastest(reads, repeat)
            if variant.startswith("asarray maxworkers="):
                state["maxworkers"] = None if variant.endswith("None") else int(variant.split("=")[1])
            a = normalise(read())
            out.update(variant=variant, ms=ms, dtype=str(a.dtype), shape=list(a.shape), **sums(a, bilevel))
            if tool == "gdal" and region["name"] == "whole":
                whole_result = a
            if tool == "gdal" and region["rows"][1] > 1 and whole_result is not None:
                # GDAL's nearest-neighbour decimation takes the centre of each step x step block.
                s = region["rows"][1]
                centre = s // 2
                exact = checksum(whole_result[::s, ::s]) == out["checksum"]
                centred = checksum(whole_result[centre::s, centre::s]) == out["checksum"]
                out["note"] = (f"rows[::{s}], cols[::{s}]" if exact else
                               f"rows[{centre}::{s}], cols[{centre}::{s}] (GDAL's nearest-neighbour decimation "
                               f"takes each block's centre), equal to its whole read sliced so" if centred else
                               "neither rows[::s] nor block centres of its whole read")
                out["decimation"] = "exact" if exact else "centre" if centred else "other"
            del a
        except Exception as e:  # a reader that cannot read the case says why
            out.update(ok=False, note=f"{type(e).__name__}: {str(e).splitlines()[0] if str(e) else ''}"[:160])
        print(json.dumps(out), flush=True)


def main():
    args = sys.argv[1:]
    repeat = 5
    if "--repeat" in args:
        i = args.index("--repeat")
        repeat = max(1, int(args[i + 1]))
        del args[i:i + 2]
    if len(args) != 2 or args[0] not in READERS:
        sys.exit(__doc__)
    if args[0] == "gdal":
        os.environ["GDAL_NUM_THREADS"] = "ALL_CPUS"
        from osgeo import gdal

        gdal.UseExceptions()
        gdal.SetConfigOption("GDAL_NUM_THREADS", "ALL_CPUS")
        # A decimated read of a JPEG-compressed file would otherwise decode at a reduced DCT
        # scale, which gives other values (block averages), not the image's samples.
        gdal.SetConfigOption("GTIFF_IMPLICIT_JPEG_OVR", "NO")
    run(args[0], json.loads(args[1]), repeat)


if __name__ == "__main__":
    main()
