"""The VELTRA host in this process: its extension modules called from Python, with numpy arrays,
and a TIFF library in tifffile's manner over its reader.

    >>> import veltra
    >>> with veltra.TiffFile("stack.tif") as tif:
    ...     stack = tif.asarray()                         # series 0, in tifffile's shape
    ...     window = tif.pages[0].asarray(rows=slice(0, 512), cols=slice(-512, None))
    >>> total = veltra.to_dask("big.tif").sum().compute()  # region reads, on any Dask scheduler
    >>> image, colormap, info = veltra.pixload.read("scan.tif", rows=slice(0, 512), cols=slice(0, 512))
    >>> [d["offset"] for d in veltra.tiff.directories("scan.tif")]
    >>> veltra.packsaver.set_screenforge_data("app.sfapp", "design.bin")

``call(module, *inputs, outputs=1)`` calls any module on the module path the way the host does;
the friendly modules ``pixload``, ``tiff``, ``packsaver``, ``soundcodecs`` and ``moviecodecs`` sit
on it. Values convert as follows (inputs are copied into host arrays once; numeric results are
numpy arrays over the host's own memory, never copied):

    numpy array (any class, bool as logical)  <->  array of that class, column-major
    float, int / bool                         <->  1x1 double / 1x1 logical
    None                                      <->  0x0 double
    str                                       <->  text (UTF-16)
    dict / list of dicts                      <->  1x1 struct / 1xN struct
    list, tuple                               <->  cell (back as a list)
    callable                                  <->  function handle (back as a FunctionHandle)

A 1-D numpy array goes in as a 1xN row; a list of one dict comes back as the dict (the host has
no 1x1 struct apart from the dict's). A value that contains itself, or nests more than 512
containers deep, is refused. Host errors raise ``HostError``, or the subclass that also is the
built-in exception that fits (``HostFileNotFoundError`` is a ``FileNotFoundError``, ...; see
``error_class``); host warnings go through ``warnings`` as ``HostWarning``. One host call runs at
a time; the GIL is released while a module runs.
"""

import atexit as _atexit
import sys as _sys

from ._errors import (HostError, HostFileNotFoundError, HostIndexError, HostIsADirectoryError, HostMemoryError,
                      HostPermissionError, HostTypeError, HostValueError, HostWarning, error_class)
from ._veltra import FunctionHandle, call, live_array_count, module_path, pending_events, process_events, set_module_path
from ._veltra import __version__
from . import _veltra, moviecodecs, packsaver, pixload, soundcodecs, tiff

__all__ = [
    "__version__", "HostError", "HostFileNotFoundError", "HostPermissionError", "HostIsADirectoryError",
    "HostValueError", "HostTypeError", "HostMemoryError", "HostIndexError", "HostWarning", "error_class",
    "FunctionHandle", "call", "defer", "process_events", "pending_events", "set_module_path", "module_path",
    "live_array_count", "pixload", "tiff", "packsaver", "soundcodecs", "moviecodecs",
]

# How long the exit waits for a host call still running in another (daemon) thread before it
# leaves the posted work unrun.
_EXIT_WAIT_SECONDS = 5.0


def defer(function):
    """Hands ``function`` to the defer module, which posts its call and returns at once.

    The function runs, with no arguments, at the host's next idle point: the next
    ``process_events()`` on this thread, or when the interpreter exits (then, as in the veltra
    program, what posted work posts runs too, for at most 100 rounds). Posted functions run in
    the order they were posted, each once; an exception one raises is written to standard error
    and the next one runs.
    """
    if not callable(function):
        raise TypeError(f"defer takes a callable, not {type(function).__qualname__}")
    call("defer", function, outputs=0)


def _drain_at_exit():
    """The host's last idle point, as in the veltra program: posted work runs now."""
    left = _veltra.drain_posted_work(_EXIT_WAIT_SECONDS)
    if left is None:
        if _veltra.pending_events():
            _sys.stderr.write(f"veltra: a host call was still running in another thread {_EXIT_WAIT_SECONDS:g} s "
                              f"into the interpreter's exit; {_veltra.pending_events()} posted request(s) did not run\n")
    elif left:
        _sys.stderr.write(f"veltra: {left} posted request(s) were still queued after {_veltra.exit_rounds} rounds "
                          "of posted work at exit, and did not run\n")


_atexit.register(_drain_at_exit)

# The TIFF library: veltra.TiffFile and what sits on it.
from ._dask import to_dask  # noqa: E402
from ._series import TiffPageSeries  # noqa: E402
from ._tiff_file import TiffFile, TiffPage, TiffPages, TiffTags, read_tiff  # noqa: E402
from ._zarr import ZarrTiffStore  # noqa: E402

__all__ += ["TiffFile", "TiffPage", "TiffPages", "TiffPageSeries", "TiffTags", "ZarrTiffStore", "read_tiff", "to_dask"]
