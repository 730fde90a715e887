# Type stubs of veltra.pixload.
import os
from typing import Any, Union

import numpy as np
import numpy.typing as npt

Region = Union[slice, range, tuple[float, float, float], None]

def read(path: str | os.PathLike[str], index: int | None = ..., offset: int | None = ..., rows: Region = ...,
         cols: Region = ...) -> tuple[npt.NDArray[Any], npt.NDArray[np.uint16] | None, dict[str, float]]: ...
