"""Reads of a page, a stack of pages or a series: tifffile's shapes over the handle's one read.

The handle reads pages as ``(pages, rows, cols, samples)``, planar ones straight into
``(pages, samples, rows, cols)`` (its order "P"); a ``View`` says how those pages
make the array the caller sees (its unsqueezed shape and axes, and which singleton axes are
squeezed away), and ``read_view`` does the read, with numpy's selections of rows and columns.
"""

import math

import numpy as np

from . import _args
from ._args import error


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
        self.truncated = None  # (kind, pages named, pages present): such a view does not read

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


def read_view(handle, view, rows=None, cols=None, *, out=None, order="C", maxworkers=None, progress=None):
    """The view's array, of the region ``rows`` x ``cols`` (numpy's selections) of each page."""
    if view.truncated:
        raise error("seriesTruncated", *view.truncated)
    keyframe = view.keyframe
    n_rows, n_cols, samples = keyframe._d["shape"]
    whole = rows is None and cols is None
    row_axis = _args.axis("rows", rows, n_rows)
    col_axis = _args.axis("cols", cols, n_cols)
    layout = view.layout()
    shape = list(view.full_shape)
    keep = list(view.keep)
    if layout is not None:
        iy, ix, _ = layout
        shape[iy], shape[ix] = row_axis.count, col_axis.count
        if row_axis.drop:
            keep[iy] = False
        if col_axis.drop:
            keep[ix] = False
    elif not whole:
        raise error("regionNeedsPlanes", view.full_axes)
    final_shape = tuple(m for m, k in zip(shape, keep) if k)
    dtype = view.dtype
    if out is not None:
        _args.output(out, final_shape, dtype)
    if math.prod(shape) == 0:
        return out if out is not None else np.zeros(final_shape, dtype, order=order)

    offsets = view.offsets
    count = len(offsets)
    present = None
    if None in offsets:
        present = [i for i, o in enumerate(offsets) if o is not None]
        offsets = [offsets[i] for i in present]
    region = (row_axis.as_tuple(), col_axis.as_tuple())
    # Planar pages are tifffile's (S, Y, X): in C order the reader writes them so, plane by plane.
    planes = view.planar and order == "C"
    direct = (out is not None and order == "C" and out.flags.c_contiguous and present is None
              and not row_axis.reverse and not col_axis.reverse)
    page_shape = (samples, row_axis.count, col_axis.count) if planes else (row_axis.count, col_axis.count, samples)
    target = out.reshape((count,) + page_shape) if direct else None
    data = handle.read(offsets, region[0], region[1], "P" if planes else order, target, maxworkers, progress)
    if present is not None:
        data = _with_missing(data, present, count, order)
    if view.planar and order == "F":
        # The module's column-major pages, samples last: seen as (S, Y, X) without a copy.
        data = data.transpose(0, 3, 1, 2)
    data = data.reshape(shape)
    if layout is not None and (row_axis.reverse or col_axis.reverse):
        flip = [slice(None)] * len(shape)
        if row_axis.reverse:
            flip[iy] = slice(None, None, -1)
        if col_axis.reverse:
            flip[ix] = slice(None, None, -1)
        data = data[tuple(flip)]
    data = data.reshape(final_shape)
    if direct:
        return out
    if out is not None:
        np.copyto(out, data)
        return out
    if order == "C" and not data.flags.c_contiguous:
        data = np.ascontiguousarray(data)
    return data


def _with_missing(data, present, count, order):
    """``data`` of the pages present, spread over ``count`` pages, the missing ones zero."""
    full = np.zeros((count,) + data.shape[1:], data.dtype)
    if order == "F":
        full = np.zeros(data.shape[1:] + (count,), data.dtype, order="F").transpose(3, 0, 1, 2)
    full[present] = data
    return full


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
        self._d = {"shape": page._d["shape"]}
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
