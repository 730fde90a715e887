# Type stubs of veltra._series (re-exported by the package).
import os
from collections.abc import Callable, Iterator, Mapping, MutableMapping, Sequence
from typing import Any, Literal, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

from ._tiff_file import AxisKey, PageKey, TiffFile, TiffPage
from ._zarr import ZarrTiffStore

class TiffPageSeries:
    parent: TiffFile
    pages: Sequence[TiffPage | None]
    keyframe: TiffPage
    dtype: np.dtype[Any]
    kind: str
    name: str
    index: int
    levels: list[TiffPageSeries]
    @property
    def shape(self) -> tuple[int, ...]: ...
    @property
    def axes(self) -> str: ...
    def get_shape(self, squeeze: bool | None = ...) -> tuple[int, ...]: ...
    def get_axes(self, squeeze: bool | None = ...) -> str: ...
    @property
    def ndim(self) -> int: ...
    @property
    def size(self) -> int: ...
    @property
    def nbytes(self) -> int: ...
    @property
    def is_pyramidal(self) -> bool: ...
    def __len__(self) -> int: ...
    def __getitem__(self, key: int) -> TiffPage | None: ...
    def asarray(self, key: PageKey = ..., rows: AxisKey = ..., cols: AxisKey = ..., *, level: int | None = ...,
                **kwargs: Any) -> npt.NDArray[Any]: ...
    def aszarr(self, *, level: int | None = ..., chunks: Sequence[int | None] | None = ...) -> ZarrTiffStore: ...

