# Type stub of the velmora module (src/python/velmora_module.cpp).
import os
from typing import Callable, Literal, Mapping, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

Pixels = Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16]]
Path = Union[str, bytes, os.PathLike]
Progress = Callable[[float, str], object]
Correction = Union[str, Mapping[str, Union[int, str]]]

def read(path: Path, progress: Optional[Progress] = None) -> Pixels: ...
@overload
def enhance(
    pixels: Pixels,
    method: int = 1,
    *,
    return_mask: Literal[False] = False,
    cell_width: int = ...,
    contrast_limit: float = ...,
    high_shift: float = ...,
    low_shift: float = ...,
    fit_cell_width: bool = ...,
    regions: int = ...,
    distance: int = ...,
    mask: Union[npt.NDArray[np.uint8], Path, None] = ...,
    accept_many_regions: bool = ...,
    correct: Union[Correction, Sequence[Correction]] = ...,
    threads: Optional[int] = ...,
    progress: Optional[Progress] = ...,
) -> Pixels: ...
@overload
def enhance(
    pixels: npt.NDArray[np.uint8],
    method: int = 2,
    *,
    return_mask: Literal[True],
    regions: int = ...,
    distance: int = ...,
    high_shift: float = ...,
    low_shift: float = ...,
    mask: Union[npt.NDArray[np.uint8], Path, None] = ...,
    accept_many_regions: bool = ...,
    correct: Union[Correction, Sequence[Correction]] = ...,
    threads: Optional[int] = ...,
    progress: Optional[Progress] = ...,
) -> Tuple[npt.NDArray[np.uint8], Optional[npt.NDArray[np.uint8]]]: ...
def write(
    path: Path,
    pixels: Pixels,
    metadata_from: Optional[Path] = None,
    quality: Optional[int] = None,
    progress: Optional[Progress] = None,
) -> None: ...
