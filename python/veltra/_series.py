"""Series: a file's pages grouped into arrays as tifffile groups them.

The kinds, tried in tifffile's order: "shaped" (tifffile's own JSON shape metadata), "ome"
(OME-XML in the first ImageDescription), "imagej" (ImageJ hyperstacks), "uniform" (every page
alike) and "generic" (pages of one shape and kind, SubIFDs included). Pyramids are series with
``levels``: SubIFDs of a series' pages, or main-chain pages marked reduced-resolution.
"""

import collections.abc
import json
import math
import os
import warnings
from xml.etree import ElementTree

import numpy as np

from ._args import error
from ._read import Plane, View


class TiffPageSeries:
    """Pages read as one array: ``shape``, ``axes`` and ``dtype`` as tifffile gives them.

    ``kind`` names how the series was found ("shaped", "ome", "imagej", "uniform",
    "generic"), ``levels`` holds the pyramid (``levels[0] is self``), ``pages`` the pages in
    order (None for a page the metadata names and the file lacks: it reads as zeros),
    ``keyframe`` the first page.
    """

    def __init__(self, parent, pages, shape, axes, kind, name="", squeeze=True, offsets=None):
        self.parent = parent
        self.pages = pages
        if offsets is None:
            from ._tiff_file import page_ref

            offsets = [page_ref(p, parent) for p in pages]
        self._offsets = offsets
        self.keyframe = next(p for p in self.pages if p is not None)
        self.dtype = self.keyframe.dtype
        self.kind = kind
        self.name = name
        self.index = 0
        self.levels = [self]
        self._shape = tuple(int(n) for n in shape)
        self._axes = axes
        self._squeeze = squeeze
        self._views = {}
        self.truncated = None  # (pages the metadata names, pages the file has) when they differ

    def _view(self, squeeze=None):
        """The read plan of the series' array (internal)."""
        squeeze = self._squeeze if squeeze is None else bool(squeeze)
        found = self._views.get(squeeze)
        if found is None:
            found = self._views[squeeze] = View(self._offsets, self.keyframe, self._shape, self._axes, squeeze=squeeze)
            found.truncated = self.truncated and (self.kind,) + self.truncated
        return found

    @property
    def shape(self):
        """The array's shape (singleton axes other than Y and X squeezed, except for "shaped")."""
        return self._view().shape

    @property
    def axes(self):
        """One letter per axis of ``shape``: "TZCYXS", "I" for pages, "Q" for unknown, ..."""
        return self._view().axes

    def get_shape(self, squeeze=None):
        """The shape, squeezed or not (default: as ``shape``)."""
        return self._view(squeeze).shape

    def get_axes(self, squeeze=None):
        """The axes, squeezed or not (default: as ``axes``)."""
        return self._view(squeeze).axes

    @property
    def ndim(self):
        """len(shape)."""
        return len(self.shape)

    @property
    def size(self):
        """Elements of the array."""
        return math.prod(self.shape)

    @property
    def nbytes(self):
        """Bytes of the array."""
        return self.size * self.dtype.itemsize

    @property
    def is_pyramidal(self):
        """The series has more than one level."""
        return len(self.levels) > 1

    def __len__(self):
        return len(self.pages)

    def __getitem__(self, key):
        return self.pages[key]

    def asarray(self, key=None, rows=None, cols=None, *, level=None, **kwargs):
        """``parent.asarray(key, rows, cols, series=self, level=level, ...)``."""
        return self.parent.asarray(key, rows, cols, series=self, level=level, **kwargs)

    def aszarr(self, *, level=None, chunks=None):
        """``parent.aszarr(series=self, level=level, chunks=chunks)``."""
        return self.parent.aszarr(series=self, level=level, chunks=chunks)

    def __repr__(self):
        return f"<veltra.TiffPageSeries {self.index} {self.kind} {self.shape} {self.dtype} {self.axes}>"


class PageRun(collections.abc.Sequence):
    """Main-chain pages ``start`` to ``start + count``, made when first looked at: a series of
    thousands of pages needs only their offsets to be read."""

    def __init__(self, tif, start, count):
        self._tif, self._start, self._count = tif, start, count

    def __len__(self):
        return self._count

    def __getitem__(self, key):
        if isinstance(key, slice):
            return [self[i] for i in range(*key.indices(self._count))]
        if not -self._count <= key < self._count:
            raise IndexError(key)
        return self._tif.pages._get(self._start + key % self._count)

    def offsets(self):
        """The pages' offsets, from the file's list of main-chain offsets."""
        return self._tif._main_offsets()[self._start:self._start + self._count]


def find_series(tif):
    """The file's series, as tifffile would find them."""
    if not len(tif.pages):
        return []
    first = tif.pages[0]
    series = None
    if shaped_metadata(first) is not None:
        series = _shaped(tif)
    if not series and _is_ome(first):
        series = _ome(tif)
    if not series and imagej_metadata(first.description) is not None:
        series = _imagej(tif)
    if not series:
        series = _uniform(tif) or _generic(tif)
    for i, s in enumerate(series):
        s.index = i
    return series


def _hash(page):
    """Pages with equal hashes go into one series."""
    d = page._d
    return (page.shaped, d["dtype"], d["bits_per_sample"], d["sample_format"], d["compression"],
            d["photometric"], d["planar_config"], d["tile_shape"], d["rows_per_strip"], d["depth"])


# -- tifffile's shape metadata

def shaped_metadata(page):
    """tifffile's shape metadata of a page as a dict, or None."""
    for description in (page.description, page.description1):
        if not description or '"mibi.' in description:
            return None
        if description.startswith("{") and '"shape":' in description and description.endswith("}"):
            try:
                found = json.loads(description)
            except ValueError:
                return None
            return found if isinstance(found, dict) and "shape" in found else None
        if description.startswith("shape=("):
            try:
                return {"shape": tuple(int(i) for i in description[7:-1].split(",") if i.strip())}
            except ValueError:
                return None
    return None


def reshape_axes(axes, shape, newshape):
    """The axes of ``newshape`` when an array of ``shape`` (``axes``) is reshaped to it; "Q"
    for axes that match none (tifffile's rule)."""
    shape, newshape = tuple(shape), tuple(newshape)
    if math.prod(shape) != math.prod(newshape):
        raise ValueError(f"cannot reshape {shape} to {newshape}")
    if not axes or not newshape:
        return ""
    lendiff = max(0, len(shape) - len(newshape))
    newshape = newshape + (1,) * lendiff
    i = len(shape) - 1
    prodns = prods = 1
    result = []
    for ns in newshape[::-1]:
        prodns *= ns
        while i > 0 and shape[i] == 1 and ns != 1:
            i -= 1
        if ns == shape[i] and prodns == prods * shape[i]:
            prods *= shape[i]
            result.append(axes[i])
            i -= 1
        else:
            result.append("Q")
    return "".join(reversed(result[lendiff:]))


def _shaped(tif):
    series = []

    def detect(pages, main):
        index = 0
        while index < len(pages):
            keyframe = pages[index]
            metadata = shaped_metadata(keyframe)
            if metadata is None:
                return False
            reshape = tuple(metadata["shape"])
            axes = metadata.get("axes")
            if axes is not None and len(axes) != len(reshape):
                axes = None
            size = math.prod(reshape)
            npages, rest = divmod(size, keyframe.size) if size > 0 else (1, 0)
            if rest:
                return False
            count = npages if 1 < npages <= len(pages) - index else 1
            run = PageRun(tif, index, count) if main else pages[index:index + count]
            if axes is None:
                shape, axes = keyframe.shape, keyframe.axes
                if len(run) > 1:
                    shape, axes = (len(run),) + shape, "Q" + axes
                try:
                    axes = reshape_axes(axes, shape, reshape)
                except ValueError:
                    pass
            series.append(TiffPageSeries(tif, run, reshape, axes, "shaped", name=metadata.get("name", ""),
                                         squeeze=False, offsets=run.offsets() if main else None))
            index += count
            subifds = keyframe._d["subifds"]
            for level in range(len(subifds)):
                try:
                    sub = [p.subifds[level] for p in run]
                except IndexError:
                    return False
                if not detect(sub, False):
                    return False
        return True

    if not detect(tif.pages, True):
        return None
    _pyramidize(series, reduced_only=True)
    return series


# -- OME-TIFF

def _is_ome(page):
    return page.index == 0 and page.description.rstrip().endswith("OME>")


# OME's names of the axes a modulo annotation adds, as tifffile codes them.
_MODULO_AXES = {"width": "X", "height": "Y", "depth": "Z", "sample": "S", "sequence": "I", "time": "T",
                "channel": "C", "angle": "A", "phase": "P", "tile": "R", "lifetime": "H", "lambda": "E",
                "exposure": "L", "event": "V", "mosaic": "M", "other": "Q", "column": "J", "row": "K", "z": "Z",
                "position": "R"}


def _modulo(annotations):
    """{annotation ID: {axis: (new axis, size)}} of the modulo annotations (ModuloAlongZ, T, C)."""
    found = {}
    for annotation in annotations:
        if not annotation.attrib.get("Namespace", "").endswith("modulo"):
            continue
        mod = found[annotation.attrib.get("ID")] = {}
        for along in annotation.iter():
            if not along.tag[:-1].endswith("Along"):
                continue
            # tifffile fails on a Type it does not know; it is an axis of unknown kind here.
            new_axis = _MODULO_AXES.get(along.attrib.get("Type", "other"), "Q")
            if "Start" in along.attrib:
                step = float(along.attrib.get("Step", 1))
                start = float(along.attrib["Start"])
                size = len(np.arange(start, float(along.attrib["End"]) + step, step))
            else:
                size = sum(1 for label in along if label.tag.endswith("Label"))
            mod[along.tag[-1]] = (new_axis, size)
    return found


def _ome(tif):
    try:
        root = ElementTree.fromstring(tif.pages[0].description)
    except ElementTree.ParseError:
        return None
    root_uuid = root.attrib.get("UUID")
    files = {root_uuid: tif}  # by UUID, as the XML names them; None for a file that cannot be read
    folder = os.path.dirname(os.path.abspath(tif.path)) if tif.path is not None else None
    missing = []
    modulo = {}
    series, references = [], []
    for image in root:
        if image.tag.endswith("BinaryOnly"):
            break
        if image.tag.endswith("StructuredAnnotations"):
            modulo.update(_modulo(image))
        if not image.tag.endswith("Image"):
            continue
        reference = next((a.attrib.get("ID") for a in image if a.tag.endswith("AnnotationRef")), None)
        name = image.attrib.get("Name", "")
        for pixels in image:
            if not pixels.tag.endswith("Pixels"):
                continue
            attr = pixels.attrib
            axes = "".join(reversed(attr["DimensionOrder"]))
            shape = [int(attr["Size" + a]) for a in axes]
            ifds = []
            spp = None
            size = 0
            for data in pixels:
                if data.tag.endswith("Channel"):
                    channel_spp = int(data.attrib.get("SamplesPerPixel", 1))
                    if spp is None:
                        spp = channel_spp
                        if spp > 1:
                            shape = [n // spp if a == "C" else n for n, a in zip(shape, axes)]
                    elif channel_spp != spp:
                        return None
                    continue
                if not data.tag.endswith("TiffData"):
                    continue
                d = data.attrib
                ifd = int(d.get("IFD", 0))
                num = int(d.get("PlaneCount", d.get("NumPlanes", 1 if "IFD" in d else 0)))
                first = [int(d.get("First" + a, 0)) for a in axes[:-2]]
                try:
                    at = int(np.ravel_multi_index(first, shape[:-2]))
                except ValueError:
                    continue
                source = tif
                for uuid in data:
                    if not uuid.tag.endswith("UUID"):
                        continue
                    if (root_uuid is None and uuid.text is not None
                            and uuid.attrib.get("FileName", "").lower() == tif.filename.lower()):
                        root_uuid = uuid.text  # no UUID of the file's own: this file by its name
                        files[root_uuid] = files.pop(None)
                    elif uuid.text not in files:
                        filename = uuid.attrib.get("FileName", "")
                        other = tif._other_file(os.path.join(folder, filename)) if folder and filename else None
                        files[uuid.text] = other
                        if other is None:
                            missing.append(filename)
                    source = files[uuid.text]
                    break
                if source is None:
                    # A file that cannot be read: its planes read as zeros, as in tifffile (which
                    # takes the last size when the entry gives none).
                    size = num if num else size
                    ifds.extend([None] * (size + at - len(ifds)))
                    continue
                pages = source.pages
                size = num if num else len(pages)
                ifds.extend([None] * (size + at - len(ifds)))
                for i in range(size):
                    if ifd + i < len(pages):
                        ifds[at + i] = pages[ifd + i]
            if not ifds or all(p is None for p in ifds):
                continue
            keyframe = next(p for p in ifds if p is not None)
            spp = spp or 1
            if spp > 1:
                if keyframe.planarconfig == 1:
                    shape, axes = shape + [spp], axes + "S"
                else:
                    shape, axes = shape[:-2] + [spp] + shape[-2:], axes[:-2] + "S" + axes[-2:]
            if "S" not in axes:
                shape, axes = shape + [1], axes + "S"
            size = max(math.prod(shape) // keyframe.size, 1)
            ifds = ifds[:size] + [None] * (size - len(ifds))
            found = TiffPageSeries(tif, ifds, shape, axes, "ome", name=name)
            if found.shape[-len(keyframe.shape):] != keyframe.shape:
                continue  # planes stored otherwise than as the last axes: not read, as in tifffile
            if any(p is not None and (p.shape != keyframe.shape or p.dtype != keyframe.dtype) for p in ifds):
                continue
            series.append(found)
            references.append(reference)
    if missing:
        warn("omeFilesMissing", missing[0], len(missing))
    for s, reference in zip(series, references):
        if reference not in modulo:
            continue
        shape, axes = list(s._shape), s._axes
        for axis, (new_axis, size) in modulo[reference].items():
            i = axes.index(axis)
            if shape[i] == size:
                axes = axes.replace(axis, new_axis, 1)
            elif size and shape[i] % size == 0:
                shape[i] //= size
                shape.insert(i + 1, size)
                axes = axes.replace(axis, axis + new_axis, 1)
        s._shape, s._axes, s._views = tuple(shape), axes, {}
    if sum(f is not None for f in files.values()) > 1:
        return series  # pyramids spread over files are not read, as in tifffile
    for s in series:
        for level in range(len(s.keyframe._d["subifds"])):
            sub = [None if p is None else p.subifds[level] for p in s.pages]
            key = next(p for p in sub if p is not None)
            shape = [key.imagewidth if a == "X" else key.imagelength if a == "Y" else n
                     for n, a in zip(s._shape, s._axes)]
            s.levels.append(TiffPageSeries(tif, sub, shape, s._axes, "ome", name=f"level {level + 1}"))
    return series


def warn(key, *args):
    """Issues the package's warning ``VELTRA:python:<key>`` as a ``HostWarning``."""
    from ._errors import HostWarning

    made = error(key, *args)
    warnings.warn(HostWarning(made.identifier, made.message, made.arguments), stacklevel=4)


# -- ImageJ hyperstacks

def imagej_metadata(description):
    """An ImageJ description ("ImageJ=...\\nimages=...") as a dict of ints, floats, bools and
    strs, or None for another description."""
    if not description or not description.startswith(("ImageJ=", "SCIFIO=")):
        return None
    result = {}
    for line in description.splitlines():
        key, sep, value = line.partition("=")
        if not sep or "=" in value:
            continue
        result[key.strip()] = _imagej_value(value.strip())
    return result


def _imagej_value(text):
    for convert in (int, float):
        try:
            return convert(text)
        except ValueError:
            pass
    return {"true": True, "false": False}.get(text.lower(), text)


_IMAGEJ_ORDERS = {"czt": "TZC", "default": "TZC", "ctz": "ZTC", "zct": "TCZ", "ztc": "CTZ", "tcz": "ZCT", "tzc": "CZT"}


def _imagej(tif):
    meta = imagej_metadata(tif.pages[0].description)
    page = tif.pages[0]
    order = str(meta.get("order", "czt")).lower()
    frames, slices, channels = (int(meta.get(k, 1)) for k in ("frames", "slices", "channels"))
    images = int(meta.get("images", 1))
    if min(images, frames, slices, channels) < 1:
        return None
    if channels == 1:
        images = frames * slices
    elif page.shaped[0] > 1 and page.shaped[0] == channels:
        images = frames * slices  # separate samples declared as channels
    elif images == frames * slices and page.shaped[4] == channels:
        channels = 1  # interleaved RGB declared as channels
    else:
        images = frames * slices * channels
    if images == 1 and len(tif.pages) > 1:
        images = len(tif.pages)
    axes = _IMAGEJ_ORDERS.get(order, "TZC")
    sizes = {"T": frames, "Z": slices, "C": channels}
    shape = tuple(sizes[a] for a in axes)
    remain = images // math.prod(shape)
    if remain > 1:
        shape, axes = (remain,) + shape, "I" + axes
    if page.shaped[0] > 1:
        shape, axes = shape[:-1] + page.shape, axes + page.axes[1:]
    else:
        shape, axes = shape + page.shape, axes + page.axes
    if "S" not in axes:
        shape, axes = shape + (1,), axes + "S"
    count = max(math.prod(shape) // page.size, 1)
    if count > len(tif.pages):
        # ImageJ's stacks beyond 4 GB keep one directory and the planes after its data, as stored.
        stored = _stored_planes(tif, page, count)
        if stored is not None:
            first, plane_dtype, plane_bytes = stored
            if first + count * plane_bytes > tif._handle.size():
                return None  # the planes would lie past the file's end: not ImageJ's, as tifffile sees it
            if len(tif.pages) == 1 or first + count * plane_bytes <= tif._main_offsets()[1]:
                offsets = [Plane(first + i * plane_bytes, plane_dtype) for i in range(count)]
                return [TiffPageSeries(tif, [page], shape, axes, "imagej", offsets=offsets)]
    pages = PageRun(tif, 0, min(count, len(tif.pages)))
    offsets = pages.offsets() + [None] * (count - len(pages))
    found = TiffPageSeries(tif, pages, shape, axes, "imagej", offsets=offsets)
    if len(pages) < count:
        # Planes that neither directories nor the first page's stored data hold: not read.
        found.truncated = (count, len(pages))
    return [found]


def _values(value):
    return [int(v) for v in np.atleast_1d(np.asarray(value)).ravel()]


def _stored_planes(tif, page, count):
    """(offset of the first plane, its stored dtype, bytes per plane) when ``page``'s pixels lie
    as they are stored, in one run (tifffile's ``is_final``): uncompressed strips of 8, 16, 32 or
    64 bits of integers or floats, neither predicted nor bit-reversed nor subsampled, each strip
    right after the last. None otherwise."""
    d = page._d
    bits, sample_format = d["bits_per_sample"], d["sample_format"]
    if (d["compression"] != 1 or page.is_tiled or bits not in (8, 16, 32, 64) or sample_format not in (1, 2, 3)
            or d["photometric"] not in (1, 2, 3) or d.get("depth", 1) > 1):
        return None
    tags = page.tags
    if tags.get(266, 1) != 1 or tags.get(317, 1) != 1 or 273 not in tags or 279 not in tags:
        return None
    offsets, counts = _values(tags[273]), _values(tags[279])
    stored = np.dtype({1: "u", 2: "i", 3: "f"}[sample_format] + str(bits // 8)).newbyteorder(tif._handle.byteorder())
    plane_bytes = math.prod(d["shape"]) * stored.itemsize
    if not offsets or len(offsets) != len(counts):
        return None
    if len(offsets) > 1 and (sum(counts) != plane_bytes or any(
            c == 0 or o + c != n for o, c, n in zip(offsets, counts, offsets[1:]))):
        return None
    return offsets[0], stored.str, plane_bytes


# -- files without metadata

def _uniform(tif):
    pages = tif.pages
    first = pages[0]
    # tifffile's test: at least 8 pages, and pages 1, 7 and the last like the first.
    if first._d["subifds"] or len(pages) < 8:
        return None
    if any(_hash(pages[i]) != _hash(first) for i in (1, 7, -1)):
        return None
    if any(_hash(p) != _hash(first) for p in pages):
        return None  # tifffile would fail to read such a file; its pages are grouped instead
    run = PageRun(tif, 0, len(pages))
    return [TiffPageSeries(tif, run, (len(pages),) + first.shape, "I" + first.axes, "uniform", offsets=run.offsets())]


def _generic(tif):
    groups = {}
    order = []

    def add(page):
        key = _hash(page)
        if key not in groups:
            groups[key] = []
            order.append(key)
        if all(p.offset != page.offset for p in groups[key]):
            groups[key].append(page)

    for page in tif.pages:
        add(page)
        for sub in page.subifds:
            add(sub)
    series = []
    for key in order:
        run = groups[key]
        first = run[0]
        shape, axes = (len(run),) + first.shape, "I" + first.axes
        if "S" not in axes:
            shape, axes = shape + (1,), axes + "S"
        series.append(TiffPageSeries(tif, run, shape, axes, "generic"))
    _pyramidize(series)
    return series


# -- pyramids

def _subresolution(a, b, p):
    """The level by which ``b`` is ``a`` reduced by factor ``p`` in Y and X, or None."""
    if a.axes != b.axes or a.dtype != b.dtype:
        return None
    level = None
    for axis, i, j in zip(a.axes.lower(), a.shape, b.shape):
        if axis in "xyz":
            if level is None:
                for r in range(16):
                    d = p ** r
                    if d > i:
                        return None
                    if abs(i / d - j) < 1.0:
                        level = r
                        break
                else:
                    return None
            else:
                d = p ** level
                if d > i or abs(i / d - j) >= 1.0:
                    return None
        elif i != j:
            return None
    return level


def _pyramidize(series, reduced_only=False):
    """Moves series that are reduced resolutions of an earlier one into its levels."""
    i = 0
    while i < len(series):
        a = series[i]
        if a.keyframe.is_subifd:
            i += 1
            continue
        factor = None
        j = i + 1
        while j < len(series):
            b = series[j]
            if reduced_only and not b.keyframe.is_reduced:
                j += 1
                continue
            if factor is None:
                factor = next((f for f in (2, 3, 4) if _subresolution(a.levels[-1], b, f) == 1), None)
                if factor is None:
                    j += 1
                    continue
            elif _subresolution(a.levels[-1], b, factor) != 1:
                j += 1
                continue
            a.levels.append(b)
            del series[j]
        i += 1
