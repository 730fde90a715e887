"""veltra.TiffFile: a TIFF file's pages, series, tags and pixels, the way tifffile users read them.

One ``_veltra.TiffHandle`` per open file does the work (directories walked once, reads of
regions of one page or a stack of pages, GIL released); this module turns tifffile's keys,
numpy's slicing and tifffile's shapes into its calls.
"""

import collections.abc
import os
import threading

import numpy as np

from . import _args, _errors, _veltra
from ._args import error
from ._read import Elsewhere, View, read_view
from ._series import TiffPageSeries, find_series, imagej_metadata, shaped_metadata

__all__ = ["TiffFile", "TiffPage", "TiffPages", "TiffTags", "read_tiff"]


def _open_handle(source):
    """The handle for ``source`` and the path it was opened by (None for memory)."""
    if isinstance(source, os.PathLike):
        source = os.fspath(source)
        if isinstance(source, bytes):
            source = os.fsdecode(source)
    if isinstance(source, str):
        return _veltra.TiffHandle(source), source
    if hasattr(source, "read") and not isinstance(source, (bytes, bytearray, memoryview)):
        # A binary file object: read whole into memory, from its current position.
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise error("badSource", _args.describe_type(source))
        return _veltra.TiffHandle(data), None
    try:
        memoryview(source)
    except TypeError:
        raise error("badSource", _args.describe_type(source)) from None
    return _veltra.TiffHandle(source), None


class TiffFile:
    """An open TIFF file: its ``pages``, ``series`` and their pixels.

        >>> with veltra.TiffFile("stack.tif") as tif:
        ...     tif.pages[0].shape, tif.series[0].axes
        ...     stack = tif.asarray()                   # series 0, in tifffile's shape
        ...     window = tif.asarray(0, rows=slice(100, 612), cols=slice(-512, None))

    ``source`` is a path (str or path-like; a path-like giving bytes is decoded as the file
    system does), a bytes-like object holding a whole file (kept referenced while open), or a
    binary file object, which is read whole into memory. The file is opened once, read with
    positioned reads (never mapped) and closed by ``close()`` or the ``with`` block; reads from
    several threads at once are fine, and do not wait for one another.

    Differences from tifffile, on purpose: keys and regions go to one read of the reader library
    (``rows``/``cols`` read a region without decoding the rest); half floats read as float32;
    ``page.tags`` maps names to values (not TiffTag objects); ``page.subifds`` holds pages (not
    offsets); there is no ``out="memmap"`` (files are never mapped).
    """

    def __init__(self, source):
        self._handle, self._path = _open_handle(source)
        self._source = source if self._path is None else None
        self.filename = "" if self._path is None else os.path.basename(self._path)
        self._lock = threading.RLock()
        self._by_offset = {}
        self._pages = None
        self._series = None
        self._offsets = None
        self._owner = None  # the file whose OME series opened this one for its planes
        self._others = {}  # such files, by absolute path (None: it cannot be read)

    # -- life cycle

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Closes the file; idempotent. Pages and series found so far stay readable as
        metadata; reading pixels after it raises ValueError."""
        self._handle.close()
        for other in self._others.values():
            if other is not None:
                other.close()

    @property
    def closed(self):
        """Whether ``close()`` was called."""
        try:
            self._handle.page_count()
        except ValueError:
            return True
        return False

    def __repr__(self):
        return f"<veltra.TiffFile {self.filename or '(memory)'!r}>"

    # -- structure

    @property
    def path(self):
        """The path the file was opened by, or None for a file in memory."""
        return self._path

    @property
    def pages(self):
        """The pages of the main chain (a ``TiffPages`` sequence), zero-based."""
        if self._pages is None:
            with self._lock:
                if self._pages is None:
                    self._pages = TiffPages(self)
        return self._pages

    @property
    def series(self):
        """The pages grouped as tifffile does: a list of ``TiffPageSeries``.

        A file tifffile wrote with its shape metadata gives that shape; OME-TIFF and ImageJ
        hyperstacks give theirs (axes such as ``TZCYXS``, singleton axes squeezed); other files
        group pages of one shape and kind into series. Pyramids (SubIFDs, or reduced-resolution
        pages by NewSubfileType) are one series with ``levels``.
        """
        if self._series is None:
            with self._lock:
                if self._series is None:
                    self._series = find_series(self)
        return self._series

    def _other_file(self, path):
        """The file at ``path`` (absolute) that an OME series of this one names, opened once;
        None when it cannot be read."""
        if path not in self._others:
            try:
                other = TiffFile(path)
                len(other.pages)
            except (OSError, _errors.HostError):
                other = None
            else:
                other._owner = self
            self._others[path] = other
        return self._others[path]

    def _handle_of(self, path):
        """The handle of a file whose pages a series of this one reads."""
        other = self._others.get(path)
        if other is None:
            raise error("badSource", path)
        return other._handle

    def _main_offsets(self):
        """The main chain's directory offsets, in order (read once)."""
        if self._offsets is None:
            self._offsets = list(self._handle.page_offsets())
        return self._offsets

    def _page_at(self, offset, index=None, parent=None):
        """The page of the directory at ``offset``, made once."""
        page = self._by_offset.get(offset)
        if page is None:
            with self._lock:
                page = self._by_offset.get(offset)
                if page is None:
                    description = self._handle.describe_offset(offset) if index is None else self._handle.describe(index)
                    page = TiffPage(self, description, index, parent)
                    self._by_offset[offset] = page
        return page

    # -- the file's format and kind, as tifffile names them

    @property
    def byteorder(self):
        """The file's byte order: "<" (little-endian, II) or ">" (big-endian, MM)."""
        return self._handle.byteorder()

    @property
    def is_bigtiff(self):
        """True for a BigTIFF file (64-bit offsets)."""
        return self._handle.bigtiff()

    @property
    def is_imagej(self):
        """True when the first page's ImageDescription is an ImageJ hyperstack's."""
        return self.imagej_metadata is not None

    @property
    def is_ome(self):
        """True when the first page's ImageDescription is OME-XML."""
        return self.ome_metadata is not None

    @property
    def is_shaped(self):
        """True when the first page carries tifffile's shape metadata."""
        return len(self.pages) > 0 and shaped_metadata(self.pages[0]) is not None

    # -- metadata of the first page, as tifffile names it

    @property
    def imagej_metadata(self):
        """The ImageJ hyperstack's description as a dict (images, channels, slices, ...), or None."""
        return imagej_metadata(self.pages[0].description) if len(self.pages) else None

    @property
    def ome_metadata(self):
        """The OME-XML of the first page's ImageDescription, or None."""
        if not len(self.pages):
            return None
        description = self.pages[0].description
        return description if description.rstrip().endswith("OME>") else None

    @property
    def shaped_metadata(self):
        """tifffile's shape metadata of each shaped series, as dicts, or None."""
        found = [shaped_metadata(s.keyframe) for s in self.series if s.kind == "shaped"]
        return tuple(found) if found else None

    @property
    def geotiff_metadata(self):
        """The first page's GeoTIFF keys (``TiffPage.geotiff``), or None."""
        return self.pages[0].geotiff if len(self.pages) else None

    # -- pixels

    def asarray(self, key=None, rows=None, cols=None, *, series=None, level=None, squeeze=None, out=None,
                order="C", maxworkers=None, progress=None):
        """The pixels of a series or of chosen pages, as one numpy array.

        ``key`` picks pages as tifffile does: None reads series ``series`` (default 0) at pyramid
        level ``level`` (default 0) in the series' shape; an int reads that page alone; a slice,
        range or sequence of page numbers stacks those pages along a new first axis. Pages count
        from zero, negative numbers from the end, within the series when ``series`` is given
        and in the main chain otherwise.

        ``rows`` and ``cols`` select a region of each page as numpy would index it (an int
        removes the axis; slices and ranges take negative bounds and steps of either sign); only
        the chunks that hold it are decoded. ``out`` is a writable array of the result's shape
        and dtype to fill (in place, without a copy, when it is C-contiguous). ``order="F"`` gives
        the reader's own column-major layout (each page column-major, pages outermost) and saves
        the transposition. ``maxworkers`` caps the decode threads of this read (default: the
        reader's). ``progress(done, total)`` is called on this thread as chunks complete; an
        exception it raises cancels the read. Ctrl-C cancels it too, and raises
        KeyboardInterrupt.

        ``squeeze`` as in tifffile: False keeps a series' singleton axes (TZCYXS for ImageJ).
        """
        order, maxworkers, progress = _args.read_options(order, maxworkers, progress)
        if key is None and series is None and level is None and squeeze is None and out is None and order == "C":
            # A file of one plain page (the usual one a region is read from): the same read without
            # the page and series objects, which are made when first asked for.
            data = self._handle.read_plain(rows, cols, maxworkers, progress)
            if data is not None:
                return data
        if not len(self.pages):
            return np.array([])
        if key is None and series is None and level is None:
            found = self.series
            if found:  # series 0, as _series_level(0, None) picks it
                return read_view(self._handle, found[0]._view(squeeze), rows, cols, out=out, order=order,
                                 maxworkers=maxworkers, progress=progress, files=self._handle_of)
        if type(key) is int and series is None and level is None and squeeze is not False:
            # One page of the main chain (a stack read page by page): as the general way picks it.
            return self.pages[key]._read(rows, cols, out, order, maxworkers, progress)
        if key is None and series is None:
            series = 0
        chosen = None
        if series is not None:
            chosen = self._series_level(series, level)
        if key is None:
            view = chosen._view(squeeze)
        else:
            pages = self.pages if chosen is None else chosen.pages
            numbers, single = _args.page_numbers(key, len(pages))
            if not numbers:
                raise error("noPages")
            picked = [pages[i] for i in numbers]
            if single and squeeze is not False and picked[0].parent is self:
                view = picked[0]._view or picked[0]._own_view()
            else:
                view = page_view(picked, single, squeeze, numbers, self)
        return read_view(self._handle, view, rows, cols, out=out, order=order, maxworkers=maxworkers,
                         progress=progress, files=self._handle_of)

    def _series_level(self, series, level):
        if isinstance(series, TiffPageSeries):
            chosen = series
        else:
            number = _args.integer("series", series)
            if not -len(self.series) <= number < len(self.series):
                raise error("seriesOutOfRange", number, len(self.series))
            chosen = self.series[number]
        if level is not None:
            number = _args.integer("level", level)
            if not -len(chosen.levels) <= number < len(chosen.levels):
                raise error("levelOutOfRange", number, len(chosen.levels))
            chosen = chosen.levels[number]
        return chosen

    def aszarr(self, key=None, *, series=None, level=None, chunks=None):
        """A read-only zarr 2 store over a series (default 0) or one page (``key``).

        ``zarr.open(store, mode="r")`` and ``dask.array.from_zarr(store)`` read it. Chunks are the
        file's tiles or strips (one page deep) unless ``chunks`` gives one size per axis. A
        pyramid with no ``level`` chosen is a zarr group with one array per level ("0", "1",
        ...), as tifffile makes it. The store pickles by the file's path (or its bytes), so it
        goes to Dask's worker processes.
        """
        from ._zarr import ZarrTiffStore

        return ZarrTiffStore(self, key=key, series=series, level=level, chunks=chunks)

    def _reopen_source(self):
        """What a worker process opens to read the same file: its path, or its bytes."""
        return self._path if self._path is not None else bytes(memoryview(self._source))


class TiffPages:
    """The main chain's pages: a sequence, indexed from zero (negative from the end) or by slice.

    The chain is walked once, when first needed; pages are described when first used.
    """

    def __init__(self, parent):
        self._parent = parent
        self._count = parent._handle.page_count()
        self._pages = [None] * self._count

    def __len__(self):
        return self._count

    def __getitem__(self, key):
        if type(key) is int and 0 <= key < self._count:
            return self._pages[key] or self._get(key)  # the common case, without the general checks
        if isinstance(key, slice):
            return [self._get(i) for i in range(*key.indices(self._count))]
        return self._get(_args.page_number(key, self._count))

    def _get(self, i):
        page = self._pages[i]
        if page is None:
            description = self._parent._handle.describe(i)
            page = self._parent._by_offset.get(description["offset"])
            if page is None:
                page = TiffPage(self._parent, description, i, None)
                self._parent._by_offset[page.offset] = page
            self._pages[i] = page
        return page

    def __iter__(self):
        return (self._get(i) for i in range(self._count))

    @property
    def first(self):
        """The first page (IndexError for a file without pages)."""
        return self[0]

    def __repr__(self):
        return f"<veltra.TiffPages: {self._count} page(s)>"


def _page_axes(samples, photometric, planar, depth):
    z = "Z" if depth > 1 else ""
    if samples > 1 or photometric == 2:
        return "S" + z + "YX" if planar == 2 else z + "YXS"
    return z + "YX"


class TiffPage:
    """One image file directory: its geometry, tags and pixels.

    ``index`` is the zero-based position in the main chain, or for a SubIFD a tuple of its
    parent's index and its own position among the parent's SubIFDs, as tifffile gives it.
    ``shape`` and ``axes`` follow tifffile: ``(Y, X)`` "YX" for one sample, ``(Y, X, S)`` "YXS"
    for interleaved samples, ``(S, Y, X)`` "SYX" for planar ones; a volume (ImageDepth above 1)
    has Z before Y ("ZYX", "ZYXS", "SZYX"), and reading its pixels raises ValueError
    (``VELTRA:python:imageDepthUnsupported``). YCbCr pages read as RGB and bilevel pages as bool.
    """

    def __init__(self, parent, description, index, parent_page):
        self.parent = parent
        self._d = description
        if index is None and parent_page is not None:
            own = parent_page._d["subifds"].index(description["offset"])
            index = (parent_page.index if isinstance(parent_page.index, tuple) else (parent_page.index,)) + (own,)
        elif index is None:
            index = description.get("index")
        self.index = index
        self.offset = description["offset"]
        rows, cols, samples = description["shape"]
        self.imagelength, self.imagewidth, self.samplesperpixel = rows, cols, samples
        self.photometric = description["photometric"]
        self.planarconfig = description["planar_config"]
        depth = description.get("depth", 1)
        self.axes = _page_axes(samples, self.photometric, self.planarconfig, depth)
        sizes = {"Y": rows, "X": cols, "S": samples, "Z": depth}
        self.shape = tuple(sizes[a] for a in self.axes)
        self.dtype = np.dtype(description["dtype"])
        self.is_tiled = bool(description["is_tiled"])
        self.compression = description["compression"]
        self._tags = None
        self._texts = None  # the ImageDescription values, read without the other tags
        self._subifds = None
        self._view = None

    # -- geometry, with tifffile's names

    @property
    def ndim(self):
        """len(shape)."""
        return len(self.shape)

    @property
    def size(self):
        """Samples in the page."""
        return int(np.prod(self.shape))

    @property
    def nbytes(self):
        """Bytes of the page's array."""
        return self.size * self.dtype.itemsize

    @property
    def shaped(self):
        """tifffile's five-dimensional shape: (separate samples, depth, Y, X, interleaved samples)."""
        rows, cols, samples = self._d["shape"]
        depth = self._d.get("depth", 1)
        if self.axes.startswith("S"):
            return (samples, depth, rows, cols, 1)
        return (1, depth, rows, cols, samples if self.axes.endswith("S") else 1)

    @property
    def compression_name(self):
        """The compression scheme's name, as libtiff gives it."""
        return self._d["compression_name"]

    @property
    def bitspersample(self):
        """BitsPerSample."""
        return self._d["bits_per_sample"]

    @property
    def sampleformat(self):
        """SampleFormat (1 unsigned, 2 signed, 3 floating point)."""
        return self._d["sample_format"]

    @property
    def subfiletype(self):
        """NewSubfileType (0 without the tag)."""
        return self._d["subfile_type"]

    @property
    def is_reduced(self):
        """NewSubfileType marks a reduced-resolution image."""
        return bool(self.subfiletype & 1)

    @property
    def is_subifd(self):
        """The page is a SubIFD of another."""
        return isinstance(self.index, tuple)

    @property
    def chunks(self):
        """(rows, cols) of one tile or strip."""
        return tuple(self._d["chunk_shape"])

    @property
    def tilelength(self):
        """Tile rows, 0 for a page in strips."""
        return self._d["tile_shape"][0] if self.is_tiled else 0

    @property
    def tilewidth(self):
        """Tile columns, 0 for a page in strips."""
        return self._d["tile_shape"][1] if self.is_tiled else 0

    @property
    def rowsperstrip(self):
        """Rows per strip, 0 for a tiled page."""
        return 0 if self.is_tiled else self._d["rows_per_strip"]

    @property
    def imagedepth(self):
        """ImageDepth (1 without the tag)."""
        return self._d["depth"]

    @property
    def colormap(self):
        """The palette as a 3 x N uint16 array (tifffile's orientation), or None."""
        cmap = self._d["colormap"]
        return None if cmap is None else np.asarray(cmap).T

    @property
    def keyframe(self):
        """The page itself (tifffile's frames are not needed: every page is described)."""
        return self

    # -- metadata

    @property
    def tags(self):
        """Every tag of the directory, as a ``TiffTags`` mapping of names (numbers for tags
        libtiff does not name) to values: text as str, rationals as float, one value as a
        scalar, arrays as tuples (short) or numpy arrays (16 values or more), undefined bytes
        as bytes. Unlike tifffile, the values themselves, not TiffTag objects."""
        if self._tags is None:
            self._tags = TiffTags(self.parent._handle.tags(self.offset))
        return self._tags

    def _description(self, index):
        # Series are found from descriptions: they are read alone until the tags are, unless
        # the directory's walk has warnings to issue (the tags then issue them, once).
        texts = self._texts
        if texts is None:
            if self._tags is None:
                texts = self._texts = self.parent._handle.descriptions(self.offset)
            if texts is None:
                return self.tags.valueof(270, "", index=index)
        return texts[index] if index < len(texts) else ""

    @property
    def description(self):
        """The first ImageDescription, "" without one."""
        return self._description(0)

    @property
    def description1(self):
        """The second ImageDescription, "" without one (tifffile keeps its shape metadata there
        when the writer gave a description of its own)."""
        return self._description(1)

    @property
    def software(self):
        """Software, "" without it."""
        return self.tags.valueof(305, "")

    @property
    def datetime(self):
        """DateTime as written, or None."""
        return self.tags.valueof(306)

    @property
    def geotiff(self):
        """The GeoTIFF keys of the page as a dict, or None without a GeoKeyDirectory.

        Keys by name ("GTModelTypeGeoKey", ...; unknown keys by number), plus
        "ModelPixelScale", "ModelTiepoint", "ModelTransformation" (4 x 4, as lists),
        "GDAL_NODATA" and "GDAL_METADATA" where present, as tifffile's ``geotiff_tags`` has them
        (values stay plain numbers, not tifffile's enums).
        """
        from ._geotiff import decode

        return decode(self.tags)

    @property
    def subifds(self):
        """The page's SubIFDs as pages (tifffile gives their offsets; ``[p.offset for p in
        page.subifds]`` is that). Empty without."""
        if self._subifds is None:
            self._subifds = [self.parent._page_at(o, parent=self) for o in self._d["subifds"]]
        return self._subifds

    @property
    def subifd_offsets(self):
        """The SubIFDs' offsets, as tifffile's ``page.subifds`` (None without)."""
        return tuple(self._d["subifds"]) or None

    # -- pixels

    def asarray(self, rows=None, cols=None, *, out=None, order="C", maxworkers=None, progress=None):
        """The page's pixels, or the region ``rows`` x ``cols`` of them (numpy's indexing: ints,
        slices with negative bounds and steps, ranges); ``out``, ``order``, ``maxworkers`` and
        ``progress`` as in ``TiffFile.asarray``."""
        if out is None and order == "C" and maxworkers is None and progress is None and (
                rows is None or type(rows) is slice) and (cols is None or type(cols) is slice):
            # The usual window with the defaults: _read's first call, without its frames (a read
            # right after another finds the interpreter's caches cold, and each frame costs).
            data = self.parent._handle.read_window(self.offset, rows, cols, self.axes, None, None)
            if data is not None:
                return data
            return self._read_view(rows, cols, out, order, maxworkers, progress)
        order, maxworkers, progress = _args.read_options(order, maxworkers, progress)
        return self._read(rows, cols, out, order, maxworkers, progress)

    def _read(self, rows, cols, out, order, maxworkers, progress):
        # Whole or plain slices in C order (a caller's usual window) in one call of the handle;
        # anything else, and what that call declines, the general way.
        if out is None and order == "C" and (rows is None or type(rows) is slice) and (
                cols is None or type(cols) is slice):
            data = self.parent._handle.read_window(self.offset, rows, cols, self.axes, maxworkers, progress)
            if data is not None:
                return data
        return self._read_view(rows, cols, out, order, maxworkers, progress)

    def _read_view(self, rows, cols, out, order, maxworkers, progress):
        # The general way: the page's read plan.
        view = self._view or self._own_view()
        return read_view(self.parent._handle, view, rows, cols, out=out, order=order, maxworkers=maxworkers,
                         progress=progress, files=self.parent._handle_of)

    def _own_view(self):
        """The read plan of this page alone, made once."""
        self._view = page_view([self], True, None, [self.index])
        return self._view

    def aszarr(self, chunks=None):
        """A zarr store over this page (see ``TiffFile.aszarr``)."""
        from ._zarr import ZarrTiffStore

        return ZarrTiffStore(self.parent, page=self, chunks=chunks)

    def __repr__(self):
        return f"<veltra.TiffPage {self.index} @{self.offset} {self.shape} {self.dtype} {self.axes}>"


def page_ref(page, tif):
    """What a view of ``tif`` reads ``page`` by: its offset, or for a page of another file (an
    OME series' planes) that file's path and the offset."""
    if page is None:
        return None
    if page.parent is tif or page.parent._path is None:
        return page.offset
    return Elsewhere(page.parent._path, page.offset)


def page_view(pages, single, squeeze, numbers, tif=None):
    """The read plan for a page or a stack of pages of one shape and dtype, read through
    ``tif``'s handle (default: the first page's file)."""
    first = pages[0]
    for number, page in zip(numbers, pages):
        if page.shape != first.shape or page.dtype != first.dtype:
            raise error("pagesDiffer", _number(number), _number(numbers[0]))
    tail_shape, tail_axes = (first.shaped, "SZYXS") if squeeze is False else (first.shape, first.axes)
    lead = () if single else (len(pages),)
    base = first.parent if tif is None else tif
    return View([page_ref(p, base) for p in pages], first, lead + tuple(tail_shape),
                ("" if single else "I") + tail_axes, squeeze=False)


def _number(index):
    return index if isinstance(index, int) else -1


_MISSING = object()

# tifffile's names of tags libtiff names otherwise or not at all: looked up by either.
_TIFFFILE_NAMES = {
    "NewSubfileType": 254, "SubIFDs": 330, "ModelPixelScaleTag": 33550, "ModelTiepointTag": 33922,
    "ModelTransformationTag": 34264, "GeoKeyDirectoryTag": 34735, "GeoDoubleParamsTag": 34736,
    "GeoAsciiParamsTag": 34737, "GDAL_METADATA": 42112, "GDAL_NODATA": 42113,
}


class TiffTags(collections.abc.Mapping):
    """A page's tags: a read-only mapping of tag names (numbers for tags libtiff does not name)
    to values, in file order. Any tag can also be looked up by its number, and by tifffile's
    name where libtiff's differs: ``tags["ImageDescription"]`` and ``tags[270]`` are one value,
    ``tags["NewSubfileType"]`` and ``tags["SubfileType"]`` too."""

    def __init__(self, entries):
        self._entries = list(entries)
        self._by_code = None  # both lookups are made by the first that needs them
        self._by_name = None
        self._repeats = {}

    def _index(self):
        by_code, by_name = {}, {}
        for code, name, value in self._entries:
            by_code.setdefault(code, value)
            by_name.setdefault(name if name else code, value)
        self._by_code, self._by_name = by_code, by_name

    def __getitem__(self, key):
        if self._by_name is None:
            self._index()
        if isinstance(key, str):
            found = self._by_name.get(key, _MISSING)
            if found is _MISSING:
                if key not in _TIFFFILE_NAMES:
                    raise KeyError(key)
                return self._by_code[_TIFFFILE_NAMES[key]]
            return found
        if isinstance(key, (int, np.integer)) and not isinstance(key, bool):
            return self._by_code[int(key)]
        raise KeyError(key)

    def valueof(self, key, default=None, index=None):
        """tifffile's ``valueof``: the value of tag ``key`` (name or number), ``default`` if
        missing; ``index`` picks among repeated entries of one number."""
        if index is None:
            return self.get(key, default)
        found = self._repeats.get(key) if isinstance(key, (int, str)) else None
        if found is None:
            found = [v for code, name, v in self._entries if key in (code, name)]
            if isinstance(key, (int, str)):
                self._repeats[key] = found  # series detection asks for the descriptions often
        return found[index] if index < len(found) else default

    def __iter__(self):
        if self._by_name is None:
            self._index()
        return iter(self._by_name)

    def __len__(self):
        if self._by_name is None:
            self._index()
        return len(self._by_name)

    def codes(self):
        """(number, name or None, value) for every entry, in file order, repeats included."""
        return list(self._entries)

    def __repr__(self):
        return f"<veltra.TiffTags: {', '.join(str(k) for k in self)}>"


def read_tiff(path, key=None, **kwargs):
    """The array ``TiffFile(path).asarray(key, **kwargs)`` returns: series 0 by default, in
    tifffile's shape and axis order; see ``TiffFile.asarray`` for ``rows``, ``cols``,
    ``series``, ``level``, ``squeeze``, ``out``, ``order``, ``maxworkers`` and ``progress``."""
    with TiffFile(path) as tif:
        return tif.asarray(key, **kwargs)
