# Type stubs of veltra.tiff.
import os
from typing import Any

def directories(path: str | os.PathLike[str]) -> list[dict[str, Any]]: ...
