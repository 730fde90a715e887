"""The directories of a TIFF file.

    >>> for d in veltra.tiff.directories("stack.tif"):
    ...     print(d["index"], d["width"], d["length"], [s["offset"] for s in d["subifds"]])

The same listing is ``veltra tiff-dirs FILE [--json]``; ``veltra tiff-dirs --tags`` adds every
tag of each directory.
"""

import os

from . import _veltra

__all__ = ["directories"]


def directories(path):
    """One dict per directory of ``path`` (str, bytes or path-like) in file order, SubIFDs nested
    under "subifds".

    Each has "index" (what ``pixload.read(index=)`` takes; None for a SubIFD) and "offset" (what
    ``offset=`` takes), "width", "length", "samples_per_pixel", "bits_per_sample",
    "sample_format", "photometric" (None without the tag), "compression" (libtiff's name) and
    "compression_code", "planar_config", "tile_width" and "tile_length" for tiled images or
    "rows_per_strip" for images in strips (the others None), "shape" and "dtype" (what a read of
    the directory gives: (rows, columns, samples), YCbCr as 3 samples, and numpy's dtype name,
    half floats as "float32" and one-bit images as "bool"), and "subifds".
    """
    return _veltra.tiff_directories(os.fsdecode(os.fspath(path)))
