# Type stubs of veltra._dask (re-exported by the package).
import os
from typing import Any

from ._tiff_file import PageKey

def to_dask(path: str | os.PathLike[str], key: PageKey = ..., *, series: int | None = ..., level: int | None = ...,
            chunks: Any = ..., maxworkers: int | None = ...) -> Any: ...
