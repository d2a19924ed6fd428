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
BAYER = ("bayer_bggr", "bayer_rggb", "bayer_grbg", "bayer_gbrg")
_PACKINGS = {"none": 0, "mipi": 1}
_DEMOSAICS = {"mhc": 0, "quad": 1}


class Frame:
    """A frame of `format` (the library's pixel formats: "nv12", "nv21",
    "i420", "yv12", "i422", "yuyv", "uyvy", "i444", "p010", "i010",
    "i444_10", "rgb", "bgr", the 32-bit RGB orders, "gray", "rgbp", and the
    Bayer orders "bayer_bggr", "bayer_rggb", "bayer_grbg", "bayer_gbrg",
    named for the top-left 2x2 cell) and size = (width, height) over memory held elsewhere,
    read in place and never written: one buffer-protocol object (numpy
    array, bytes, bytearray, memoryview, mmap, a GStreamer map) holding the
    planes one after the other, or a tuple of one buffer per plane (PyAV's
    frame.planes). strides: bytes from one row to the next, one per plane
    (None: the rows' bytes); offsets: where each plane starts in its buffer
    (None: after the previous plane in one buffer, 0 in a buffer of its
    own). matrix and range: how YUV samples turn into RGB. bits and packing,
    Bayer formats only: the samples' significant bits, 8 (the default), 9 to
    16 in 16-bit little-endian containers (packing "none", the default), or
    10 (the default there) or 12 MIPI CSI-2 packed (packing "mipi"). A
    buffer too small for the planes, a stride too short, an unknown format
    or bits the packing does not hold raises ValueError naming the format
    and the numbers."""

    __slots__ = ("buffers", "format", "size", "strides", "offsets", "matrix", "range", "bits",
                 "packing")

    def __init__(self, buffer, format, size, strides=None, offsets=None, *, matrix="bt601",
                 range="limited", bits=None, packing=None):
        self.buffers = tuple(buffer) if isinstance(buffer, (tuple, list)) else (buffer,)
        self.format = format
        self.size = _settings.size_pair(size)
        self.strides = tuple(int(s) for s in strides) if strides is not None else ()
        self.offsets = tuple(int(o) for o in offsets) if offsets is not None else ()
        self.matrix = _settings.choice(_MATRICES, matrix, "matrix")
        self.range = _settings.choice(_RANGES, range, "range")
        if format not in BAYER and (bits is not None or packing is not None):
            raise ValueError(f"bits and packing describe Bayer samples; {format!r} is not a "
                             f"Bayer format ({', '.join(BAYER)})")
        self.packing = "none" if packing is None else packing
        packing_id = _settings.choice(_PACKINGS, self.packing, "packing")
        default_bits = 10 if packing_id == 1 else 8
        self.bits = default_bits if bits is None else _settings.int_in(bits, "bits", 1, 64)
        _lumora.check_frame(self.buffers, format, self.size[0], self.size[1], list(self.strides),
                            list(self.offsets), self.bits, packing_id)

    def __repr__(self):
        w, h = self.size
        samples = (f", bits={self.bits}, packing={self.packing!r}" if self.format in BAYER
                   else "")
        return (f"lumora.Frame({self.format!r}, {w}x{h}, strides={self.strides or None}"
                f"{samples})")


def raw_options(black_level, raw_gains, demosaic):
    """(black level, gain R, G, B, demosaic id) of the process options, None
    when none was given."""
    if black_level is None and raw_gains is None and demosaic is None:
        return None
    black = 0 if black_level is None else _settings.int_in(black_level, "black_level", 0, 65535)
    try:
        gains = (256, 256, 256) if raw_gains is None else tuple(raw_gains)
    except TypeError:
        raise TypeError(f"raw_gains is (r, g, b), three integers, got "
                        f"{type(raw_gains).__name__}") from None
    if len(gains) != 3:
        raise ValueError(f"raw_gains is (r, g, b), three gains, got {len(gains)} values")
    gains = tuple(_settings.int_in(g, "raw_gains", 0, 4096) for g in gains)
    return (black,) + gains + (_settings.choice(_DEMOSAICS, demosaic or "mhc", "demosaic"),)


def picture_size(frame, raw):
    """The size of the RGB picture the frame gives: half each side for a
    Bayer frame demosaicked by quad."""
    w, h = frame.size
    if frame.format in BAYER and raw is not None and raw[4] == 1:
        return w // 2, h // 2
    return w, h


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


def batch_item(img, input, layout_in, output, raw, what):
    """One frame as the extension's batch takes it: the image itself (the
    RGB image route), or the record (buffers, format, width, height,
    strides, offsets, matrix, range, bits, packing) of a Frame or of an
    image named by input=. raw: the Bayer options, refused for others."""
    if raw is None and not needs_view(img, input, output):
        arr = _frames.image_input(img, layout_in, what)
        if isinstance(arr, tuple):  # the extension takes a tuple for a frame record
            raise TypeError(f"{what} must be a numpy array of uint8 or a lumora.Frame, got tuple")
        return arr
    frame = img if isinstance(img, Frame) else image_frame(img, input, layout_in, what)
    if raw is not None and frame.format not in BAYER:
        raise ValueError(f"{what}: black_level, raw_gains and demosaic apply to Bayer frames "
                         f"({', '.join(BAYER)}); this frame is {frame.format!r}")
    w, h = frame.size
    return (frame.buffers, frame.format, w, h, list(frame.strides), list(frame.offsets),
            frame.matrix, frame.range, frame.bits, _PACKINGS[frame.packing])


def run(pipeline, img, input, layout_in, size, rotate, planar, mode, pad, edge, wb, lut, tensor,
        out, output, raw=None, threads=1):
    frame = img if isinstance(img, Frame) else image_frame(img, input, layout_in)
    check_output(output)
    if raw is not None and frame.format not in BAYER:
        raise ValueError(f"black_level, raw_gains and demosaic apply to Bayer frames "
                         f"({', '.join(BAYER)}); this frame is {frame.format!r}")
    if size is None:
        pw, ph = picture_size(frame, raw)
        size = (ph, pw) if _settings.rotation(rotate) in (90, 270) else (pw, ph)
    ow, oh = _settings.size_pair(size)
    mode_id, pad_id = _settings.mode_and_pad(mode, pad)
    threads = _settings.frame_threads(threads)
    w, h = frame.size
    samples = (frame.bits, _PACKINGS[frame.packing]) + (raw or (0, 256, 256, 256, 0))
    return pipeline.process_view(frame.buffers, frame.format, w, h, list(frame.strides),
                                 list(frame.offsets), frame.matrix, frame.range, ow, oh,
                                 _settings.rotation(rotate), planar, mode_id, pad_id, edge, wb, lut,
                                 tensor, out, output, samples, threads)


FORMATS = tuple(_lumora.pixel_format_names().split(", "))
