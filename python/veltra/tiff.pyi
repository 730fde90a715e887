import os
from typing import Any, Union

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def directories(path: _Path) -> list[dict[str, Any]]: ...
