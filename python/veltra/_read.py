"""Reads of a page, a stack of pages or a series: tifffile's shapes over the handle's one read.

The handle reads pages as ``(pages, rows, cols, samples)``, planar ones straight into
``(pages, samples, rows, cols)`` (its order "P"); a ``View`` says how those pages
make the array the caller sees (its unsqueezed shape and axes, and which singleton axes are
squeezed away), and ``read_view`` does the read, with numpy's selections of rows and columns.
"""

import math
from typing import NamedTuple

import numpy as np

from . import _args
from ._args import error


class Plane(NamedTuple):
    """A page with no directory of its own: its pixels as stored (``stored``, a numpy dtype with
    byte order) at byte ``at`` of the file, shaped as the series' first page. ImageJ keeps the
    planes of its large stacks so, after the one directory."""

    at: int
    stored: str


class Elsewhere(NamedTuple):
    """The directory at ``offset`` of the file at ``path`` (an OME series spread over files)."""

    path: str
    offset: int


class View:
    """Pages of one shape and dtype seen as one array.

    ``shape``/``axes`` are the unsqueezed ones (tifffile's ``get_shape(False)``); ``keep``
    flags the axes the caller sees (the others are singletons squeezed away). ``offsets`` are
    the pages' directories, None for pages a series names but the file lacks (they read as
    zeros); ``keyframe`` is the first page, which they all resemble.
    """

    def __init__(self, offsets, keyframe, shape, axes, squeeze=True, keep=None):
        self.offsets = offsets if isinstance(offsets, list) else list(offsets)
        self.keyframe = keyframe
        self.full_shape = tuple(int(n) for n in shape)
        self.full_axes = axes
        if keep is None:
            keep = [not (squeeze and n == 1 and a not in "XY") for n, a in zip(self.full_shape, axes)]
            if keep and not any(keep):
                keep[-1] = True
        self.keep = tuple(keep)
        self._layout = None
        self._fixed = None
        self.truncated = None  # (kind, pages named, pages present): such a view does not read

    def _fix(self):
        """The view's fixed read plan, made by its first read; raises what no read of the view
        could get past (a truncated series, a volume)."""
        if self.truncated:
            raise error("seriesTruncated", *self.truncated)
        depth = self.keyframe._d.get("depth", 1)
        if depth > 1:
            raise error("imageDepthUnsupported", depth)
        self._fixed = _Fixed(self)
        return self._fixed

    @property
    def shape(self):
        """The shape the caller sees."""
        return tuple(n for n, k in zip(self.full_shape, self.keep) if k)

    @property
    def axes(self):
        """The axes the caller sees."""
        return "".join(a for a, k in zip(self.full_axes, self.keep) if k)

    @property
    def dtype(self):
        return self.keyframe.dtype

    @property
    def samples(self):
        return self.keyframe._d["shape"][2]

    @property
    def planar(self):
        return self.keyframe.axes == "SYX"

    def layout(self):
        """(iy, ix, lead_end): where Y and X are in the unsqueezed shape and how many leading
        axes count pages, or None when the shape does not keep the pages' rows and columns
        apart (a region then cannot be read)."""
        if self._layout is None:
            self._layout = self._find_layout() or False
        return self._layout or None

    def _find_layout(self):
        shape, axes = self.full_shape, self.full_axes
        iy, ix = axes.rfind("Y"), axes.rfind("X")
        rows, cols, samples = self.keyframe._d["shape"]
        if iy < 0 or ix < iy or shape[iy] != rows or shape[ix] != cols:
            return None
        if any(n != 1 for n in shape[iy + 1:ix]):
            return None
        before = shape[:iy]
        after = math.prod(shape[ix + 1:])
        n = len(self.offsets)
        if self.planar:
            if after != 1 or math.prod(before) != n * samples:
                return None
        elif after != samples or math.prod(before) != n:
            return None
        # The leading axes whose product is the page count; the rest before Y hold samples.
        lead_end = 0
        while lead_end < len(before) and math.prod(before[:lead_end]) < n:
            lead_end += 1
        while lead_end < len(before) and before[lead_end] == 1 and not self.planar:
            lead_end += 1
        if math.prod(before[:lead_end]) != n:
            return None
        return iy, ix, lead_end

    def subview(self, lead_slices):
        """The view of the pages ``lead_slices`` (one slice per leading axis) selects."""
        iy, ix, lead_end = self.layout()
        numbers = np.arange(len(self.offsets)).reshape(self.full_shape[:lead_end])[tuple(lead_slices)]
        shape = numbers.shape + self.full_shape[lead_end:]
        sub = View([self.offsets[i] for i in numbers.ravel().tolist()], self.keyframe, shape, self.full_axes,
                   keep=self.keep)
        sub.truncated = self.truncated
        return sub


def read_view(handle, view, rows=None, cols=None, *, out=None, order="C", maxworkers=None, progress=None,
              files=None):
    """The view's array, of the region ``rows`` x ``cols`` (numpy's selections) of each page.
    ``files(path)`` gives the handle of another file a page lies in (default: this process's
    handle of that path, kept open)."""
    fixed = view._fixed or view._fix()
    if out is None and order == "C" and fixed.window is not None and (rows is None or _plain(rows)) and (
            cols is None or _plain(cols)):
        # Whole pages or a window of plain slices (a caller's usual reads), in fewer steps than
        # the general way: increasing and not empty; the same read and the same array.
        r = (0, fixed.n_rows, 1) if rows is None else rows.indices(fixed.n_rows)
        c = (0, fixed.n_cols, 1) if cols is None else cols.indices(fixed.n_cols)
        # A step beyond the extent selects the start alone, as _args.axis reads it.
        r = r if r[2] <= fixed.n_rows else (r[0], r[0] + 1, 1)
        c = c if c[2] <= fixed.n_cols else (c[0], c[0] + 1, 1)
        if r[0] < r[1] and c[0] < c[1]:
            data = handle.read(view.offsets, r, c, fixed.window_order, None, maxworkers, progress)
            final, fy, fx = fixed.window
            final = final.copy()
            final[fy], final[fx] = len(range(*r)), len(range(*c))
            return data.reshape(final)
    row_axis = fixed.whole_rows if rows is None else _args.axis("rows", rows, fixed.n_rows)
    col_axis = fixed.whole_cols if cols is None else _args.axis("cols", cols, fixed.n_cols)
    layout = fixed.layout
    shape = list(view.full_shape)
    keep = view.keep
    if layout is not None:
        iy, ix, _ = layout
        shape[iy], shape[ix] = row_axis.count, col_axis.count
        if row_axis.drop or col_axis.drop:
            keep = list(keep)
            keep[iy] = keep[iy] and not row_axis.drop
            keep[ix] = keep[ix] and not col_axis.drop
    elif rows is not None or cols is not None:
        raise error("regionNeedsPlanes", view.full_axes)
    final_shape = tuple([m for m, k in zip(shape, keep) if k])
    dtype = fixed.dtype
    if out is not None:
        _args.output(out, final_shape, dtype)
    if not row_axis.count or not col_axis.count or 0 in shape:
        return out if out is not None else np.zeros(final_shape, dtype, order=order)

    offsets = view.offsets
    region_rows, region_cols = row_axis.as_tuple(), col_axis.as_tuple()
    # Planar pages are tifffile's (S, Y, X): in C order the reader writes them so, plane by plane.
    planes = fixed.planar and order == "C"
    read_order = "P" if planes else order
    reverse = row_axis.reverse or col_axis.reverse
    direct = out is not None and order == "C" and not fixed.mixed and not reverse and out.flags.c_contiguous
    if fixed.mixed:
        # Missing pages, planes without a directory, other files' directories: one read per
        # file, and the planes from their bytes.
        samples = fixed.samples
        page_shape = (samples, row_axis.count, col_axis.count) if planes else (row_axis.count, col_axis.count, samples)
        data = _read_mixed(handle, view, offsets, (region_rows, region_cols), read_order, page_shape, row_axis,
                           col_axis, maxworkers, progress, files)
    else:
        target = None
        if direct:
            samples = fixed.samples
            target = out.reshape((len(offsets),) + ((samples, row_axis.count, col_axis.count) if planes
                                                    else (row_axis.count, col_axis.count, samples)))
        data = handle.read(offsets, region_rows, region_cols, read_order, target, maxworkers, progress)
        if direct:
            return out
    if fixed.planar and order == "F":
        # The module's column-major pages, samples last: seen as (S, Y, X) without a copy.
        data = data.transpose(0, 3, 1, 2)
    data = data.reshape(shape)
    if reverse and layout is not None:
        flip = [slice(None)] * len(shape)
        if row_axis.reverse:
            flip[iy] = slice(None, None, -1)
        if col_axis.reverse:
            flip[ix] = slice(None, None, -1)
        data = data[tuple(flip)]
    data = data.reshape(final_shape)
    if out is not None:
        np.copyto(out, data)
        return out
    if order == "C" and not data.flags.c_contiguous:
        data = np.ascontiguousarray(data)
    return data


def _plain(s):
    """Whether ``s`` is a slice of int or None bounds and a positive step, if any."""
    return (type(s) is slice and (s.start is None or type(s.start) is int) and (s.stop is None or type(s.stop) is int)
            and (s.step is None or (type(s.step) is int and s.step > 0)))


class _Fixed:
    """What every read of a view needs and no read changes, worked out once per view."""

    __slots__ = ("n_rows", "n_cols", "samples", "whole_rows", "whole_cols", "layout", "dtype", "planar", "mixed",
                 "window", "window_order")

    def __init__(self, view):
        self.n_rows, self.n_cols, self.samples = view.keyframe._d["shape"]
        self.whole_rows = _args.Axis(0, 1, self.n_rows)
        self.whole_cols = _args.Axis(0, 1, self.n_cols)
        self.layout = view.layout()
        self.dtype = view.dtype
        self.planar = view.planar
        self.mixed = not all(type(o) is int for o in view.offsets)
        # For a window read in C order: the shape the caller sees of the whole pages, and where
        # its Y and X are (None: the general way reads it).
        self.window = None
        self.window_order = "P" if self.planar else "C"
        if self.layout is not None and not self.mixed and 0 not in view.full_shape:
            iy, ix, _ = self.layout
            if view.keep[iy] and view.keep[ix]:
                seen = [i for i, k in enumerate(view.keep) if k]
                self.window = ([view.full_shape[i] for i in seen], seen.index(iy), seen.index(ix))


def _read_mixed(handle, view, offsets, region, order, page_shape, row_axis, col_axis, maxworkers, progress, files):
    """The pages ``offsets`` names, as ``handle.read`` gives them: directories of this file and of
    others read one file at a time, planes without a directory from their bytes, missing pages
    (None) left zero."""
    count = len(offsets)
    dtype = view.dtype
    if order == "F":
        full = np.zeros(page_shape + (count,), dtype, order="F").transpose(3, 0, 1, 2)
    else:
        full = np.zeros((count,) + page_shape, dtype)
    groups = {}
    for i, o in enumerate(offsets):
        if type(o) is int:
            groups.setdefault(None, []).append(i)
        elif isinstance(o, Elsewhere):
            groups.setdefault(o.path, []).append(i)
    for path, numbers in groups.items():
        if path is None:
            source, wanted = handle, [offsets[i] for i in numbers]
        else:
            source = files(path) if files is not None else _handle_of(path)
            wanted = [offsets[i].offset for i in numbers]
        full[numbers] = source.read(wanted, region[0], region[1], order, None, maxworkers, progress)
    for i, o in enumerate(offsets):
        if isinstance(o, Plane):
            full[i] = _stored_plane(handle, o, view.keyframe, row_axis, col_axis, order == "P")
    return full


def _handle_of(path):
    from ._dask import handle_of

    return handle_of(path)


def _stored_plane(handle, plane, keyframe, row_axis, col_axis, planes):
    """The region of a page stored as it is at ``plane.at``: (rows, cols, samples), or
    (samples, rows, cols) when ``planes``; only the rows the region spans are read."""
    n_rows, n_cols, samples = keyframe._d["shape"]
    stored = np.dtype(plane.stored)
    first = row_axis.start
    last = row_axis.start + (row_axis.count - 1) * row_axis.step
    cols = slice(col_axis.start, col_axis.stop, col_axis.step)
    if keyframe.axes == "SYX":  # separate planes: each sample's plane whole, one after another
        raw = _read_stored(handle, plane.at, samples * n_rows * n_cols * stored.itemsize)
        page = raw.view(stored).reshape(samples, n_rows, n_cols)[:, first:last + 1:row_axis.step, cols]
        page = page if planes else page.transpose(1, 2, 0)
    else:
        row_bytes = n_cols * samples * stored.itemsize
        raw = _read_stored(handle, plane.at + first * row_bytes, (last - first + 1) * row_bytes)
        page = raw.view(stored).reshape(last - first + 1, n_cols, samples)[::row_axis.step, cols]
    return page.astype(keyframe.dtype, copy=False)


def _read_stored(handle, at, nbytes):
    raw = np.empty(nbytes, np.uint8)
    got = handle.read_bytes(at, raw)
    if got < nbytes:
        raise error("planesCutShort", nbytes - got, nbytes)
    return raw


def read_block(handle, view, box, *, maxworkers=None):
    """The block ``box`` ((start, stop) per axis the caller sees) of the view's array: one
    region read of the pages it spans, samples cut afterwards."""
    layout = view.layout()
    if layout is None:
        return read_view(handle, view, maxworkers=maxworkers)[tuple(slice(*b) for b in box)]
    iy, ix, lead_end = layout
    seen = [i for i, k in enumerate(view.keep) if k]
    ranges = [(0, n) for n in view.full_shape]
    for b, i in zip(box, seen):
        ranges[i] = b
    sub = view.subview([slice(*ranges[i]) for i in range(lead_end)])
    data = read_view(handle, sub, slice(*ranges[iy]), slice(*ranges[ix]), maxworkers=maxworkers)
    cut = tuple(slice(*ranges[i]) if lead_end <= i and i not in (iy, ix) else slice(None) for i in seen)
    return data[cut]


class PageRef:
    """What a read needs of a keyframe, without its file: for views sent to other processes."""

    __slots__ = ("offset", "_d", "axes", "dtype", "shape")

    def __init__(self, page):
        self.offset = page.offset
        self._d = {"shape": page._d["shape"], "depth": page._d.get("depth", 1)}
        self.axes, self.dtype, self.shape = page.axes, page.dtype, page.shape

    def __getstate__(self):
        return (self.offset, self._d, self.axes, self.dtype.str, self.shape)

    def __setstate__(self, state):
        self.offset, self._d, self.axes, dtype, self.shape = state
        self.dtype = np.dtype(dtype)


def portable(view):
    """The view with its keyframe as a ``PageRef``: it pickles small and by value."""
    small = View(view.offsets, PageRef(view.keyframe), view.full_shape, view.full_axes, keep=view.keep)
    small.truncated = view.truncated
    return small


def split_block(view, box):
    """(the view of only the pages ``box`` spans, ``box`` in that view's coordinates)."""
    layout = view.layout()
    if layout is None:
        return view, box
    lead_end = layout[2]
    seen = [i for i, k in enumerate(view.keep) if k]
    ranges = [(0, n) for n in view.full_shape]
    for b, i in zip(box, seen):
        ranges[i] = b
    sub = view.subview([slice(*ranges[i]) for i in range(lead_end)])
    local = tuple((0, b[1] - b[0]) if i < lead_end else b for b, i in zip(box, seen))
    return sub, local
