# Type stubs of the veltra package; each group re-exports from the module that defines it, so
# that a new module adds its own lines.
from typing import Any, Callable

from . import moviecodecs as moviecodecs
from . import packsaver as packsaver
from . import pixload as pixload
from . import soundcodecs as soundcodecs
from . import tiff as tiff
from ._errors import HostError as HostError
from ._errors import HostFileNotFoundError as HostFileNotFoundError
from ._errors import HostIndexError as HostIndexError
from ._errors import HostIsADirectoryError as HostIsADirectoryError
from ._errors import HostMemoryError as HostMemoryError
from ._errors import HostPermissionError as HostPermissionError
from ._errors import HostTypeError as HostTypeError
from ._errors import HostValueError as HostValueError
from ._errors import HostWarning as HostWarning
from ._errors import error_class as error_class

__version__: str

class FunctionHandle:
    def __call__(self, *args: Any, outputs: int = ...) -> Any: ...

def call(module: str, *inputs: Any, outputs: int = ...) -> Any: ...
def defer(function: Callable[[], Any]) -> None: ...
def process_events() -> int: ...
def pending_events() -> int: ...
def set_module_path(folders: list[str]) -> None: ...
def module_path() -> list[str]: ...
def live_array_count() -> int: ...

# The TIFF library.
from ._dask import to_dask as to_dask
from ._series import TiffPageSeries as TiffPageSeries
from ._tiff_file import TiffFile as TiffFile
from ._tiff_file import TiffPage as TiffPage
from ._tiff_file import TiffPages as TiffPages
from ._tiff_file import TiffTags as TiffTags
from ._tiff_file import read_tiff as read_tiff
from ._zarr import ZarrTiffStore as ZarrTiffStore
