"""Compares what `veltra pixload --out` wrote with tifffile's reading of the same TIFF file.

Usage: compare_with_tifffile.py MANIFEST.json
The manifest lists cases: {"name", "tif", "npy", "page", "rows", "cols", "colormap"}; rows and
cols are [start, stop, step] (stop inclusive) or null. Prints one line per case and exits 1 when
any differs.
"""
import json
import sys

import numpy
import tifffile


def expected(case):
    with tifffile.TiffFile(case["tif"]) as tif:
        page = tif.pages[case["page"]]
        data = page.asarray()
        if page.planarconfig == tifffile.PLANARCONFIG.SEPARATE and page.samplesperpixel > 1:
            data = numpy.moveaxis(data, 0, -1)
        colormap = page.colormap
    for axis, key in ((0, "rows"), (1, "cols")):
        if case[key] is not None:
            start, stop, step = case[key]
            index = [slice(None)] * data.ndim
            index[axis] = slice(start, stop + 1, step)
            data = data[tuple(index)]
    return data, colormap


def compare(case):
    want, colormap = expected(case)
    got = numpy.load(case["npy"])
    if not got.flags.f_contiguous:
        return "not in Fortran order"
    if want.dtype == numpy.float16:
        want = want.astype(numpy.float32)  # pixload widens half precision
    if want.dtype == numpy.bool_ or got.dtype == numpy.bool_:
        want, got = want.astype(numpy.uint8), got.astype(numpy.uint8)
    elif got.dtype != want.dtype.newbyteorder("<") and got.dtype != want.dtype:
        return f"dtype {got.dtype}, tifffile {want.dtype}"
    if got.shape != want.shape:
        return f"shape {got.shape}, tifffile {want.shape}"
    if not numpy.array_equal(got, want, equal_nan=want.dtype.kind == "f"):
        bad = numpy.argwhere(got != want)[0]
        return f"differs first at {tuple(bad)}: {got[tuple(bad)]} vs {want[tuple(bad)]}"
    if case["colormap"]:
        cmap = numpy.load(case["colormap"])
        if colormap is None or not numpy.array_equal(cmap, numpy.asarray(colormap).T):
            return "colormap differs"
    return None


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    failed = 0
    for case in cases:
        try:
            problem = compare(case)
        except Exception as e:  # a reader failure is a result too
            problem = f"{type(e).__name__}: {e}"
        print(("ok " if problem is None else "FAIL ") + case["name"] + ("" if problem is None else ": " + problem))
        failed += problem is not None
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
