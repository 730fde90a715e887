import os
from typing import Any, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Axis = Union[slice, range, tuple[int, int, Union[int, float]], None]

def read(path: _Path, index: int | None = ..., offset: int | None = ..., rows: _Axis = ...,
         cols: _Axis = ...) -> tuple[npt.NDArray[Any], npt.NDArray[np.uint16] | None, dict[str, float]]: ...
