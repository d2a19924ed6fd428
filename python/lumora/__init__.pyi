from os import PathLike
from typing import IO, Any, Callable, Literal, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import transforms as transforms

__version__: str
__all__: list[str]

_Size = tuple[int, int]
_Image = Any  # a uint8 numpy array, or a CPU uint8 torch tensor where frames are taken
_Wb = Sequence[Sequence[int]]
_Three = Union[float, Sequence[float]]
_DType = Union[str, np.dtype, type]
_Layout = Optional[Literal["hwc", "chw"]]
_LayoutIn = Literal["hwc", "chw"]
_Rotate = Literal[0, 90, 180, 270]
_Mode = Literal["stretch", "fit", "fill"]
_Pad = Literal["gray", "zero", "extend"]
_Edge = Literal["extend", "compliant"]
_Channels = Literal["rgb", "bgr"]
_Path = Union[str, bytes, PathLike]
_Demosaic = Optional[Literal["mhc", "quad"]]

def scale(img: npt.NDArray[np.uint8], size: _Size, *, filter: Literal["bilinear", "cubic"] = ...,
          edge: Literal["extend", "zero", "gray"] = ..., scales: Optional[tuple[float, float]] = ...,
          offsets: Optional[tuple[float, float]] = ..., center: bool = ..., compliant: bool = ...,
          vflip: bool = ..., mode: _Mode = ..., pad: _Pad = ...) -> npt.NDArray[np.uint8]: ...

class Frame:
    buffers: tuple[Any, ...]
    format: str
    size: tuple[int, int]
    strides: tuple[int, ...]
    offsets: tuple[int, ...]
    matrix: int
    range: int
    bits: int
    packing: str
    def __init__(self, buffer: Any, format: str, size: _Size,
                 strides: Optional[Sequence[int]] = ..., offsets: Optional[Sequence[int]] = ..., *,
                 matrix: Literal["bt601", "bt709"] = ...,
                 range: Literal["limited", "full"] = ..., bits: Optional[int] = ...,
                 packing: Optional[Literal["none", "mipi"]] = ...) -> None: ...

class Processor:
    def __init__(self, *, wb: Optional[_Wb] = ..., gamma: Optional[float] = ...,
                 lut: Optional[npt.ArrayLike] = ..., edge: _Edge = ...) -> None: ...
    @property
    def wb(self) -> Optional[tuple[tuple[int, int, int, int], ...]]: ...
    @property
    def gamma(self) -> Optional[float]: ...
    @property
    def lut(self) -> Optional[npt.NDArray[np.uint8]]: ...
    @property
    def edge(self) -> _Edge: ...
    def process(self, rgb: _Image, size: Optional[_Size] = ..., *, rotate: _Rotate = ...,
                layout: _Layout = ..., layout_in: _LayoutIn = ..., mode: _Mode = ...,
                pad: _Pad = ..., dtype: _DType = ..., mean: Optional[_Three] = ...,
                std: Optional[_Three] = ..., qscale: Optional[float] = ...,
                zero_point: Optional[int] = ..., channels: _Channels = ...,
                out: Optional[np.ndarray] = ..., input: Optional[str] = ...,
                output: str = ..., black_level: Optional[int] = ...,
                raw_gains: Optional[Sequence[int]] = ...,
                demosaic: _Demosaic = ..., threads: Optional[int] = ...) -> np.ndarray: ...

def process(rgb: _Image, size: Optional[_Size] = ..., *, rotate: _Rotate = ...,
            wb: Optional[_Wb] = ..., gamma: Optional[float] = ...,
            lut: Optional[npt.ArrayLike] = ..., edge: _Edge = ..., layout: _Layout = ...,
            layout_in: _LayoutIn = ..., mode: _Mode = ..., pad: _Pad = ..., dtype: _DType = ...,
            mean: Optional[_Three] = ..., std: Optional[_Three] = ...,
            qscale: Optional[float] = ..., zero_point: Optional[int] = ...,
            channels: _Channels = ..., out: Optional[np.ndarray] = ...,
            input: Optional[str] = ..., output: str = ..., black_level: Optional[int] = ...,
            raw_gains: Optional[Sequence[int]] = ..., demosaic: _Demosaic = ...,
            threads: Optional[int] = ...) -> np.ndarray: ...

def process_batch(images: Sequence[_Image], size: _Size, *, threads: Optional[int] = ...,
                  out: Optional[np.ndarray] = ..., rotate: _Rotate = ...,
                  wb: Optional[_Wb] = ..., gamma: Optional[float] = ...,
                  lut: Optional[npt.ArrayLike] = ..., edge: _Edge = ..., layout: _Layout = ...,
                  layout_in: _LayoutIn = ..., mode: _Mode = ..., pad: _Pad = ...,
                  dtype: _DType = ..., mean: Optional[_Three] = ..., std: Optional[_Three] = ...,
                  qscale: Optional[float] = ..., zero_point: Optional[int] = ...,
                  channels: _Channels = ..., input: Optional[str] = ...,
                  output: str = ..., black_level: Optional[int] = ...,
                  raw_gains: Optional[Sequence[int]] = ...,
                  demosaic: _Demosaic = ...) -> np.ndarray: ...

def yuv420_to_rgb(y: npt.NDArray[np.uint8], uv: Optional[npt.NDArray[np.uint8]] = ..., *,
                  u: Optional[npt.NDArray[np.uint8]] = ..., v: Optional[npt.NDArray[np.uint8]] = ...,
                  matrix: Literal["bt601", "bt709"] = ...,
                  range: Literal["limited", "full"] = ...) -> npt.NDArray[np.uint8]: ...

def yuv420_scale(y: npt.NDArray[np.uint8], uv: Optional[npt.NDArray[np.uint8]] = ..., *,
                 u: Optional[npt.NDArray[np.uint8]] = ..., v: Optional[npt.NDArray[np.uint8]] = ...,
                 size: _Size, filter: Literal["bilinear", "cubic"] = ...,
                 edge: Literal["extend", "zero", "gray"] = ..., compliant: bool = ...,
                 vflip: bool = ...) -> tuple[npt.NDArray[np.uint8], ...]: ...

def process_yuv(y: npt.NDArray[np.uint8], uv: Optional[npt.NDArray[np.uint8]] = ..., *,
                u: Optional[npt.NDArray[np.uint8]] = ..., v: Optional[npt.NDArray[np.uint8]] = ...,
                size: Optional[_Size] = ..., rotate: _Rotate = ..., wb: Optional[_Wb] = ...,
                gamma: Optional[float] = ..., lut: Optional[npt.ArrayLike] = ...,
                layout: _Layout = ..., matrix: Literal["bt601", "bt709"] = ...,
                range: Literal["limited", "full"] = ..., dtype: _DType = ...,
                mean: Optional[_Three] = ..., std: Optional[_Three] = ...,
                qscale: Optional[float] = ..., zero_point: Optional[int] = ...,
                channels: _Channels = ..., out: Optional[np.ndarray] = ...,
                mode: _Mode = ..., pad: _Pad = ..., edge: _Edge = ...,
                threads: Optional[int] = ...) -> np.ndarray: ...

def read_image(path: Union[_Path, bytearray, memoryview, np.ndarray, IO[bytes]]
               ) -> npt.NDArray[np.uint8]: ...
def write_image(path: _Path, arr: npt.NDArray[np.uint8], *, quality: int = ...,
                subsampling: Literal["444", "420"] = ...) -> None: ...
def planar_array(size: _Size, channels: int = ...) -> npt.NDArray[np.uint8]: ...
def kernel_set_name() -> str: ...
def kernel_sets(*, runnable: bool = ...) -> list[str]: ...
def force_kernel_set(name: Optional[str]) -> None: ...

class VideoReader:
    metadata: dict[str, Any]
    def __init__(self, path: _Path, *, size: _Size, decode_threads: Optional[int] = ...,
                 seek: Literal["exact", "keyframe"] = ..., apply_rotation: bool = ...,
                 rotate: _Rotate = ..., wb: Optional[_Wb] = ..., gamma: Optional[float] = ...,
                 lut: Optional[npt.ArrayLike] = ..., edge: _Edge = ..., layout: _Layout = ...,
                 mode: _Mode = ..., pad: _Pad = ..., dtype: _DType = ...,
                 mean: Optional[_Three] = ..., std: Optional[_Three] = ...,
                 qscale: Optional[float] = ..., zero_point: Optional[int] = ...,
                 channels: _Channels = ...) -> None: ...
    def __len__(self) -> int: ...
    def get_batch(self, indices: Sequence[int], *, out: Optional[np.ndarray] = ...) -> np.ndarray: ...
    def get_batch_at(self, seconds: Sequence[float], *,
                     out: Optional[np.ndarray] = ...) -> np.ndarray: ...
    def key_frame_of(self, index: int) -> int: ...
    def index_at(self, seconds: float) -> int: ...
    def __getitem__(self, key: Union[int, slice]) -> np.ndarray: ...
    def __iter__(self) -> Any: ...
