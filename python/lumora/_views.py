"""Frames of every pixel format read in place: lumora.Frame over any
buffer-protocol memory, and numpy images named by input= (rgb, bgr, the
32-bit orders, gray)."""


import numpy as np

from . import _frames, _lumora, _settings

RGB3 = ("rgb", "bgr")
RGB4 = ("rgba", "bgra", "argb", "abgr", "rgbx", "bgrx", "xrgb", "xbgr")
GRAY = ("gray",)
OUTPUTS = ("rgb", "bgr") + RGB4
_MATRICES = {"bt601": 0, "bt709": 1}
_RANGES = {"limited": 0, "full": 1}


class Frame:
    """A frame of `format` (the library's pixel formats: "nv12", "nv21",
    "i420", "yv12", "i422", "yuyv", "uyvy", "i444", "p010", "i010",
    "i444_10", "rgb", "bgr", the 32-bit RGB orders, "gray", "rgbp") and size = (width, height) over memory held elsewhere,
    read in place and never written: one buffer-protocol object (numpy
    array, bytes, bytearray, memoryview, mmap, a GStreamer map) holding the
    planes one after the other, or a tuple of one buffer per plane (PyAV's
    frame.planes). strides: bytes from one row to the next, one per plane
    (None: the rows' bytes); offsets: where each plane starts in its buffer
    (None: after the previous plane in one buffer, 0 in a buffer of its
    own). matrix and range: how YUV samples turn into RGB. A buffer too
    small for the planes, a stride too short or an unknown format raises
    ValueError naming the format and the numbers."""

    __slots__ = ("buffers", "format", "size", "strides", "offsets", "matrix", "range")

    def __init__(self, buffer, format, size, strides=None, offsets=None, *, matrix="bt601",
                 range="limited"):
        self.buffers = tuple(buffer) if isinstance(buffer, (tuple, list)) else (buffer,)
        self.format = format
        self.size = _settings.size_pair(size)
        self.strides = tuple(int(s) for s in strides) if strides is not None else ()
        self.offsets = tuple(int(o) for o in offsets) if offsets is not None else ()
        self.matrix = _settings.choice(_MATRICES, matrix, "matrix")
        self.range = _settings.choice(_RANGES, range, "range")
        _lumora.check_frame(self.buffers, format, self.size[0], self.size[1], list(self.strides),
                            list(self.offsets))

    def __repr__(self):
        w, h = self.size
        return f"lumora.Frame({self.format!r}, {w}x{h}, strides={self.strides or None})"


def _channels_of(fmt):
    return 3 if fmt in RGB3 else 4 if fmt in RGB4 else 1


def image_frame(img, input, layout_in, what="rgb"):
    """The numpy image as a Frame of its format: (H, W, 3) rgb or bgr, (H, W,
    4) one of the 32-bit orders (input= required), (H, W) or (H, W, 1)
    gray; rows made contiguous when they are not."""
    arr = _frames.image_input(img, layout_in, what)
    if not isinstance(arr, np.ndarray) or arr.dtype != np.uint8:
        raise TypeError(f"{what} must be a numpy array of uint8, got "
                        f"{getattr(arr, 'dtype', type(arr).__name__)}")
    channels = 1 if arr.ndim == 2 else arr.shape[2] if arr.ndim == 3 else 0
    if input is None:
        if channels == 4:
            raise ValueError(f"{what} is (H, W, 4): name its byte order, input=\"rgba\" or "
                             f"input=\"bgra\" (or argb, abgr, rgbx, bgrx, xrgb, xbgr)")
        input = "gray" if channels == 1 else "rgb"
    if input not in RGB3 + RGB4 + GRAY:
        raise ValueError(f"input must be one of {', '.join(RGB3 + RGB4 + GRAY)}, got {input!r}")
    if channels != _channels_of(input):
        raise ValueError(f"{what}: input={input!r} takes (H, W, {_channels_of(input)}) arrays"
                         f"{' or (H, W)' if input == 'gray' else ''}, got shape {arr.shape}")
    h, w = arr.shape[0], arr.shape[1]
    if not (arr.strides[-1] == 1 and (arr.ndim == 2 or arr.strides[1] == channels)
            and arr.strides[0] >= w * channels and arr.flags.c_contiguous):
        arr = np.ascontiguousarray(arr)
    return Frame(arr, input, (w, h), (arr.strides[0],))


def needs_view(img, input, output):
    """Whether the frame goes through the view route rather than the RGB
    image route of before."""
    if isinstance(img, Frame) or output != "rgb" or input not in (None, "rgb"):
        return True
    shape = getattr(img, "shape", None)
    return shape is not None and (len(shape) == 2 or (len(shape) == 3 and shape[2] in (1, 4)))


def check_output(output):
    if output not in OUTPUTS:
        raise ValueError(f"output must be one of {', '.join(OUTPUTS)}, got {output!r}")


def batch_item(img, input, layout_in, output, what):
    """One frame as the extension's batch takes it: the image itself (the
    RGB image route), or the record (buffers, format, width, height,
    strides, offsets, matrix, range) of a Frame or of an image named by
    input=."""
    if not needs_view(img, input, output):
        return _frames.image_input(img, layout_in, what)
    frame = img if isinstance(img, Frame) else image_frame(img, input, layout_in, what)
    w, h = frame.size
    return (frame.buffers, frame.format, w, h, list(frame.strides), list(frame.offsets),
            frame.matrix, frame.range)


def run(pipeline, img, input, layout_in, size, rotate, planar, mode, pad, edge, wb, lut, tensor,
        out, output):
    frame = img if isinstance(img, Frame) else image_frame(img, input, layout_in)
    check_output(output)
    w, h = frame.size
    if size is None:
        size = (h, w) if _settings.rotation(rotate) in (90, 270) else (w, h)
    ow, oh = _settings.size_pair(size)
    mode_id, pad_id = _settings.mode_and_pad(mode, pad)
    return pipeline.process_view(frame.buffers, frame.format, w, h, list(frame.strides),
                                 list(frame.offsets), frame.matrix, frame.range, ow, oh,
                                 _settings.rotation(rotate), planar, mode_id, pad_id, edge, wb, lut,
                                 tensor, out, output)


FORMATS = tuple(_lumora.pixel_format_names().split(", "))
