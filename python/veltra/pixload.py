"""Reading TIFF images with the pixload module.

    >>> image, colormap, info = veltra.pixload.read("scan.tif")
    >>> crop, _, _ = veltra.pixload.read("scan.tif", rows=slice(100, 200), cols=range(0, 640, 2))
    >>> sub, _, _ = veltra.pixload.read("scan.tif", offset=veltra.tiff.directories("scan.tif")[0]["subifds"][0]["offset"])

``image`` is a numpy array over the host's memory (rows x cols x samples; trailing singleton
dimensions are dropped, so a grey image is rows x cols), ``colormap`` the palette as an N x 3
uint16 array or None, and ``info`` a dict with "Photo" (photometric interpretation, NaN without the
tag) and "BitsPerSample".
"""

import math
import numbers
import os

from . import _veltra

__all__ = ["read"]


def _integer(name, value):
    """``value`` as an int; a float or a bool where an int belongs is refused, naming ``name``."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise _veltra.package_error("notAnInteger", name, type(value).__qualname__)
    return int(value)


def _axis(name, value):
    """The module's (start, incr, stop) for a slice, range or inclusive tuple; zero-based."""
    if value is None:
        return None
    if isinstance(value, tuple):
        if len(value) != 3:
            raise _veltra.package_error("badRegion", name, repr(value))
        start, step, stop = value
        # The module's own form: a stop of math.inf means the last row or column.
        stop = math.inf if isinstance(stop, float) and stop == math.inf else _integer(f"{name}[2]", stop)
        return (float(_integer(f"{name}[0]", start)), float(_integer(f"{name}[1]", step)), float(stop))
    if isinstance(value, (slice, range)):
        start = 0 if value.start is None else _integer(f"{name}.start", value.start)
        step = 1 if value.step is None else _integer(f"{name}.step", value.step)
        stop = None if value.stop is None else _integer(f"{name}.stop", value.stop)
        if start < 0 or step < 1 or (stop is not None and stop < 0):
            raise _veltra.package_error("negativeRegion", name)
        if stop is None:
            return (float(start), float(step), math.inf)
        if stop <= start:
            raise _veltra.package_error("emptyRegion", name)
        # The last index the exclusive stop lets in.
        last = start + (stop - 1 - start) // step * step
        return (float(start), float(step), float(last))
    raise _veltra.package_error("badRegion", name, type(value).__qualname__)


def read(path, index=None, offset=None, rows=None, cols=None):
    """Reads one image of the TIFF file ``path``; returns ``(image, colormap, info)``.

    ``path`` is a str, bytes or path-like object (bytes as Python's file-system encoding has
    them). ``index`` is the one-based directory number (default 1, as ``veltra pixload
    --index``); ``offset`` the file offset of a directory, a SubIFD's say, and wins over
    ``index``. Both are ints: a float or a bool is refused (``HostTypeError``).
    ``rows`` and ``cols`` take a ``slice`` or ``range`` with an exclusive stop, as numpy does, or
    the module's own ``(start, step, stop)`` with an inclusive stop (``math.inf`` for the last).
    Rows and columns count from zero.
    """
    index = 1 if index is None else _integer("index", index)
    offset = None if offset is None else _integer("offset", offset)
    image, colormap, info = _veltra.pixload_read(os.fsdecode(os.fspath(path)), float(index),
                                                 None if offset is None else float(offset),
                                                 _axis("rows", rows), _axis("cols", cols))
    if colormap.size == 0:
        colormap = None
    return image, colormap, info
