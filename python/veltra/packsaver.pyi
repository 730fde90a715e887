import os
from typing import Union

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def write_code(path: _Path, text: str) -> None: ...
def set_screenforge_data(package: _Path, datafile: _Path) -> None: ...
