"""A read-only zarr 2 store over a TIFF series or pages: every chunk is one region read.

The store is a mapping of zarr's keys (".zarray", ".zgroup", ".zattrs", "i.j.k" chunk keys,
prefixed by the level for a pyramid) to bytes or arrays, as zarr 2's stores are; zarr and Dask
read it through ``zarr.open(store, mode="r")`` and ``dask.array.from_zarr(store)``.
"""

import collections.abc
import itertools
import json
import math

import numpy as np

from . import _args
from ._args import error
from ._read import portable, read_block

__all__ = ["ZarrTiffStore"]


def default_chunks(view):
    """The file's own chunks: one page deep, a tile or strip of rows and columns, every sample."""
    layout = view.layout()
    if layout is None:
        return view.shape
    iy, ix, lead_end = layout
    rows, cols = view.keyframe.chunks
    chunks = []
    for i, (n, kept) in enumerate(zip(view.full_shape, view.keep)):
        if not kept:
            continue
        if i == iy:
            chunks.append(min(rows, n) or 1)
        elif i == ix:
            chunks.append(min(cols, n) or 1)
        elif i < lead_end:
            chunks.append(1)
        else:
            chunks.append(max(n, 1))
    return tuple(chunks)


def chosen_chunks(view, chunks):
    """``chunks`` checked against the view: one size per axis (None or -1: the whole axis)."""
    if chunks is None:
        return default_chunks(view)
    shape = view.shape
    if isinstance(chunks, (int, np.integer)) or len(chunks) != len(shape):
        raise error("badChunks", str(shape))
    out = []
    for size, n in zip(chunks, shape):
        size = n if size is None or size == -1 else _args.integer("chunks", size)
        if size < 1:
            raise error("badChunks", str(shape))
        out.append(min(size, max(n, 1)))
    if view.layout() is None and tuple(out) != tuple(max(n, 1) for n in shape):
        raise error("regionNeedsPlanes", view.full_axes)
    return tuple(out)


class _Array:
    """One zarr array of the store: a view and its chunking."""

    def __init__(self, view, chunks):
        self.view = view
        self.chunks = chosen_chunks(view, chunks)
        dtype = view.dtype
        self.meta = json.dumps({
            "zarr_format": 2, "shape": list(view.shape), "chunks": list(self.chunks), "dtype": dtype.str,
            "compressor": None, "fill_value": False if dtype == np.bool_ else 0, "order": "C", "filters": None,
            "dimension_separator": ".",
        }, indent=1).encode()
        self.grid = tuple(math.ceil(n / c) if n else 0 for n, c in zip(view.shape, self.chunks))

    def chunk(self, handle, key):
        try:
            index = tuple(int(i) for i in key.split("."))
        except ValueError:
            raise KeyError(key) from None
        if len(index) != len(self.grid) or any(not 0 <= i < g for i, g in zip(index, self.grid)):
            raise KeyError(key)
        box = [(i * c, min((i + 1) * c, n)) for i, c, n in zip(index, self.chunks, self.view.shape)]
        block = read_block(handle, self.view, box)
        if block.shape != self.chunks:
            # zarr 2 stores edge chunks whole: pad with the fill value.
            padded = np.zeros(self.chunks, block.dtype)
            padded[tuple(slice(0, n) for n in block.shape)] = block
            block = padded
        return np.ascontiguousarray(block)

    def keys(self):
        for index in itertools.product(*(range(g) for g in self.grid)):
            yield ".".join(str(i) for i in index) if index else "0"


class ZarrTiffStore(collections.abc.MutableMapping):
    """A read-only zarr 2 store over a series (default 0), one of its levels, or pages.

    Made by ``TiffFile.aszarr()``; a pyramid without a chosen ``level`` is a group with an array
    per level ("0", "1", ...) and tifffile's "multiscales" attributes. Chunks are the file's
    tiles or strips unless ``chunks`` gives one size per axis. Writing raises PermissionError.
    Pickling keeps the file's path (or its bytes) and the selection: the copy reopens the file.
    """

    def __init__(self, tif, *, key=None, series=None, level=None, page=None, chunks=None):
        self._tif = tif
        self._source = None
        self._own = None
        if page is not None:
            from ._tiff_file import page_view

            views = [page_view([page], True, None, [page.index])]
        elif key is not None:
            from ._tiff_file import page_view

            chosen = tif.pages if series is None else tif._series_level(series, level).pages
            numbers, single = _args.page_numbers(key, len(chosen))
            if not numbers:
                raise error("noPages")
            views = [page_view([chosen[i] for i in numbers], single, None, numbers, tif)]
        else:
            chosen = tif._series_level(0 if series is None else series, None)
            if level is not None:
                views = [tif._series_level(chosen, level)._view()]
            else:
                views = [s._view() for s in chosen.levels]
        self._arrays = [_Array(v, chunks) for v in views]
        self._group = len(self._arrays) > 1

    def __reduce__(self):
        # The file's path (or bytes) and the arrays' read plans: the copy opens the file when it
        # first reads a chunk, so unpickling never fails (a worker that cannot unpickle a task
        # stalls a cluster) and never walks the file again.
        source = self._source if self._tif is None else self._tif._reopen_source()
        return (_restore, (source, [(portable(a.view), a.chunks) for a in self._arrays]))

    def _handle(self):
        if self._tif is not None:
            return self._tif._handle
        if isinstance(self._source, str):
            from ._dask import handle_of

            return handle_of(self._source)
        if self._own is None:
            from . import _veltra

            self._own = _veltra.TiffHandle(self._source)
        return self._own

    # -- zarr's mapping

    def _meta(self, key):
        if self._group:
            if key == ".zgroup":
                return json.dumps({"zarr_format": 2}).encode()
            if key == ".zattrs":
                datasets = [{"path": str(i)} for i in range(len(self._arrays))]
                return json.dumps({"multiscales": [{"datasets": datasets, "name": "", "version": "0.1"}]}).encode()
            return None
        if key == ".zarray":
            return self._arrays[0].meta
        if key == ".zattrs":
            return b"{}"
        return None

    def __getitem__(self, key):
        found = self._meta(key)
        if found is not None:
            return found
        array, _, rest = key.partition("/") if self._group else ("0", "/", key)
        if not array.isdigit() or int(array) >= len(self._arrays):
            raise KeyError(key)
        target = self._arrays[int(array)]
        if rest == ".zarray":
            return target.meta
        if rest == ".zattrs":
            return b"{}"
        return target.chunk(self._handle(), rest)

    def __contains__(self, key):
        if self._meta(key) is not None:
            return True
        try:
            array, _, rest = key.partition("/") if self._group else ("0", "/", key)
            target = self._arrays[int(array)]
        except (ValueError, IndexError):
            return False
        if rest in (".zarray", ".zattrs"):
            return True
        try:
            index = tuple(int(i) for i in rest.split("."))
        except ValueError:
            return False
        return len(index) == len(target.grid) and all(0 <= i < g for i, g in zip(index, target.grid))

    def __iter__(self):
        if self._group:
            yield from (".zgroup", ".zattrs")
            for i, a in enumerate(self._arrays):
                yield f"{i}/.zarray"
                yield from (f"{i}/{k}" for k in a.keys())
        else:
            yield from (".zarray", ".zattrs")
            yield from self._arrays[0].keys()

    def __len__(self):
        return sum(1 for _ in self)

    def __setitem__(self, key, value):
        raise error("storeReadOnly")

    def __delitem__(self, key):
        raise error("storeReadOnly")

    def close(self):
        """Nothing to do: the store reads through its TiffFile, which the caller closes."""

    def __repr__(self):
        return f"<veltra.ZarrTiffStore {[a.view.shape for a in self._arrays]}>"


def _restore(source, arrays):
    """A store unpickled: the same arrays over the file at ``source``, opened on first read."""
    store = ZarrTiffStore.__new__(ZarrTiffStore)
    store._tif = None
    store._source = source
    store._own = None
    store._arrays = [_Array(view, chunks) for view, chunks in arrays]
    store._group = len(store._arrays) > 1
    return store
