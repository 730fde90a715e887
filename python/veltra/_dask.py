"""veltra.to_dask: a TIFF series or pages as a Dask array whose tasks are region reads.

Each task holds the file's path and its block's region (the pages' offsets, rows and columns),
and pickles as that; a worker process keeps the files its tasks read open and described (the
reader keeps each directory's description), so that a graph of one task per tile pays for the
file's open and its directories once per process rather than once per task.
"""

import atexit
import collections
import itertools
import os
import threading

import numpy as np

from . import _args
from ._args import error
from ._read import portable, read_block, split_block

__all__ = ["to_dask"]

# Files a process keeps open for its tasks, most recently used last: a few, since a task graph
# reads one file or a handful; a file changed on disk is another key, and its old handle goes.
KEPT_FILES = 8
_open = collections.OrderedDict()  # (path, size, mtime_ns, inode) -> TiffHandle
_open_lock = threading.Lock()


def handle_of(source):
    """This process's open handle of the file at ``source``: kept for later tasks, keyed by the
    path, size, modification time and inode, so that a file rewritten or replaced since is
    opened again. A handle let go of here (the file changed, or more than ``KEPT_FILES`` files
    read since) closes once no read still uses it."""
    from . import _veltra

    try:
        stat = os.stat(source)
    except OSError:
        return _veltra.TiffHandle(source)  # raises why, under the handle's identifier
    key = (source, stat.st_size, stat.st_mtime_ns, stat.st_ino)
    with _open_lock:
        handle = _open.get(key)
        if handle is not None:
            _open.move_to_end(key)
            return handle
        for old in [k for k in _open if k[0] == source]:
            del _open[old]  # the file changed: its old handle goes with its last reader
        handle = _veltra.TiffHandle(source)
        _open[key] = handle
        while len(_open) > KEPT_FILES:
            _open.popitem(last=False)
        return handle


@atexit.register
def _close_kept():
    """Closes the kept files at interpreter exit (a read still running keeps its own)."""
    with _open_lock:
        handles = list(_open.values())
        _open.clear()
    for handle in handles:
        handle.close()


def read_task(path, view, box, maxworkers):
    """One task: the block ``box`` of ``view`` of the file at ``path``."""
    return read_block(handle_of(path), view, box, maxworkers=maxworkers)


def read_region(region):
    """One task of ``to_dask``: ``region`` is (path, view, box, maxworkers), as ``read_task`` takes them."""
    return read_task(*region)


def to_dask(path, key=None, *, series=None, level=None, chunks="auto", maxworkers=None):
    """A dask array of series ``series`` (default 0) at pyramid level ``level`` of ``path``, or
    of the pages ``key`` picks (as ``TiffFile.asarray``), in the shape ``TiffFile.asarray`` gives.

    ``chunks`` is Dask's: "auto" (the default) makes chunks of Dask's configured size, whole
    multiples of the file's tiles or strips; a tuple of sizes per axis, or None for the file's
    own chunks (as ``aszarr``). Every task is one region read by path, which pickles small; on
    a ``dask.distributed`` cluster each worker process keeps the file open and described for
    its later tasks. The reads are one blockwise layer, so Dask fuses each with the operation
    that follows on its block. ``maxworkers`` caps
    the decode threads of each task (default: the reader's; 1 suits a cluster with a worker
    per core). A read that fails raises the same exception on the client as it would here.
    """
    import dask.array as da
    from dask.base import tokenize
    from dask.blockwise import BlockwiseDepDict, blockwise
    from dask.highlevelgraph import HighLevelGraph

    from ._tiff_file import TiffFile, page_view
    from ._zarr import default_chunks

    if not isinstance(path, (str, os.PathLike)):
        raise error("badSource", _args.describe_type(path))
    path = os.path.abspath(os.fsdecode(os.fspath(path)))
    maxworkers = _args.maxworkers(maxworkers)
    with TiffFile(path) as tif:
        if key is None:
            view = tif._series_level(0 if series is None else series, level)._view()
        else:
            pages = tif.pages if series is None else tif._series_level(series, level).pages
            numbers, single = _args.page_numbers(key, len(pages))
            if not numbers:
                raise error("noPages")
            view = page_view([pages[i] for i in numbers], single, None, numbers, tif)
        stat = os.stat(path)
    shape, dtype = view.shape, view.dtype
    if chunks is None:
        chunks = default_chunks(view)
    if view.layout() is None:
        chunks = shape
    chunks = da.core.normalize_chunks(chunks, shape, dtype=dtype, previous_chunks=default_chunks(view))
    name = "veltra-read-" + tokenize(path, stat.st_mtime_ns, stat.st_size, key, series, level, chunks, maxworkers)
    starts = [np.cumsum((0,) + c[:-1]).tolist() for c in chunks]
    regions = {}
    for index in itertools.product(*(range(len(c)) for c in chunks)):
        box = tuple((starts[a][i], starts[a][i] + chunks[a][i]) for a, i in enumerate(index))
        sub, local = split_block(view, box)
        regions[index] = (path, portable(sub), local, maxworkers)
    # A blockwise layer of its own regions, as from_array and from_zarr make theirs: Dask fuses
    # each read with what the next operation does to its block (a sum's chunk sum), so that no
    # block is kept or sent between workers on its own.
    axes = tuple(range(len(shape)))
    numblocks = tuple(len(c) for c in chunks)
    layer = blockwise(read_region, name, axes, BlockwiseDepDict(regions, numblocks=numblocks), axes, numblocks={})
    graph = HighLevelGraph.from_collections(name, layer, dependencies=())
    return da.Array(graph, name, chunks, dtype=dtype, meta=np.empty((0,) * len(shape), dtype))
