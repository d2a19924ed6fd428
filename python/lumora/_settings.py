"""Turns the package's keyword arguments into what the extension takes,
refusing bad values with the reason in words."""

import math
import numbers
import operator
import os

import numpy as np

from . import _lumora

UNITY_WB = ((0, 0, 128, 7),) * 3
IDENTITY_LUT = bytes(range(256)) * 3
LAYOUTS = ("hwc", "chw")


def _int(value, what):
    # bool is an int to Python, but True is no size, angle or quality.
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{what} must be an integer, got {type(value).__name__}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, got {type(value).__name__}") from None


def int_in(value, what, lo, hi):
    """An integer lo to hi, checked here so that the extension never sees
    one that does not fit its C type."""
    v = _int(value, what)
    if not lo <= v <= hi:
        raise ValueError(f"{what} must be {lo} to {hi}, got {v}")
    return v


def flag(value, what):
    """True or False (numpy's too, and 0 or 1): a string such as "no" is no flag."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, numbers.Integral) and value in (0, 1):
        return bool(value)
    raise TypeError(f"{what} must be True or False, got {value!r}")


MAX_SIDE = 65535


def size_pair(size, what="size"):
    """(width, height), each 1 to 65535."""
    if type(size) is tuple and len(size) == 2:  # the common case, checked at a glance
        w, h = size
        if type(w) is int and type(h) is int and 1 <= w <= MAX_SIDE and 1 <= h <= MAX_SIDE:
            return size
    try:
        w, h = size
    except (TypeError, ValueError):
        raise TypeError(f"{what} must be a (width, height) pair, got {size!r}") from None
    w, h = _int(w, what), _int(h, what)
    if not (1 <= w <= MAX_SIDE and 1 <= h <= MAX_SIDE):
        raise ValueError(f"{what} must be 1 to {MAX_SIDE} per side, got {w}x{h}")
    return w, h


def float_pair(value, what, limit):
    """Two finite numbers of at most `limit` in magnitude."""
    try:
        a, b = value
    except (TypeError, ValueError):
        raise TypeError(f"{what} must be a pair of numbers, got {value!r}") from None
    if not all(isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_)) for v in (a, b)):
        raise TypeError(f"{what} must be a pair of numbers, got {value!r}")
    a, b = float(a), float(b)
    if not all(math.isfinite(v) and abs(v) <= limit for v in (a, b)):
        raise ValueError(f"{what} must be finite numbers of -{limit:g} to {limit:g}, got {value!r}")
    return a, b


ROTATIONS = (0, 90, 180, 270)


def rotation(value):
    """Degrees clockwise: 0, 90, 180 or 270, nothing remapped."""
    if type(value) is int and value in ROTATIONS:
        return value
    v = _int(value, "rotate")
    if v not in ROTATIONS:
        raise ValueError(f"rotate must be 0, 90, 180 or 270 (degrees clockwise), got {v}")
    return v


WB_FIELDS = (("sub", 255), ("add", 255), ("gain", 255), ("shift", 7))


def wb_bytes(wb):
    """Three (sub, add, gain, shift) tuples as 12 bytes: sub, add and gain
    0 to 255, shift 0 to 7 (the gain divides by 2^shift)."""
    if wb is None:
        return _UNITY_WB_BYTES  # the common case, without the checks' cost
    try:
        channels = list(wb)
    except TypeError:
        raise TypeError(f"wb must be three (sub, add, gain, shift) tuples, got {wb!r}") from None
    if len(channels) != 3:
        raise ValueError(f"wb must hold three (sub, add, gain, shift) tuples, got {len(channels)}")
    out = []
    for name, ch in zip("RGB", channels):
        try:
            values = list(ch)
        except TypeError:
            raise TypeError(f"wb for {name} must be (sub, add, gain, shift), got {ch!r}") from None
        if len(values) != 4:
            raise ValueError(f"wb for {name} must be (sub, add, gain, shift), got {ch!r}")
        for (field, top), v in zip(WB_FIELDS, values):
            out.append(int_in(v, f"wb {field} of {name}", 0, top))
    return bytes(out)


_UNITY_WB_BYTES = bytes(v for ch in UNITY_WB for v in ch)


def wb_tuples(wb):
    """wb checked, as three tuples of ints (None stays None)."""
    data = wb_bytes(wb)
    return None if wb is None else tuple(tuple(data[i:i + 4]) for i in (0, 4, 8))


def gamma_value(gamma):
    """A finite number above 0, the rule of every front end."""
    if not isinstance(gamma, numbers.Real) or isinstance(gamma, (bool, np.bool_)):
        raise TypeError(f"gamma must be a number, got {type(gamma).__name__}")
    g = float(gamma)
    if not (math.isfinite(g) and g > 0.0):
        raise ValueError(f"gamma must be a finite number above 0, got {gamma}")
    return g


def lut_bytes(gamma, lut):
    """The R, G and B tables as 768 bytes: from gamma, from a (256,) or
    (3, 256) table of values 0 to 255, or the identity."""
    if gamma is not None and lut is not None:
        raise ValueError("give gamma or lut, not both")
    if gamma is not None:
        return _lumora.gamma_lut(gamma_value(gamma)) * 3
    if lut is None:
        return IDENTITY_LUT
    table = np.asarray(lut)
    if table.dtype.kind not in "ui":
        raise TypeError(f"lut must hold integers, got {table.dtype}")
    if table.shape not in ((256,), (3, 256)):
        raise ValueError(f"lut must have shape (256,) or (3, 256), got {table.shape}")
    if table.size and (table.min() < 0 or table.max() > 255):
        raise ValueError("lut values must be 0 to 255")
    return np.broadcast_to(table.astype(np.uint8), (3, 256)).tobytes()


def lut_table(data):
    """The 768 bytes as a read-only (3, 256) uint8 table."""
    return np.frombuffer(data, np.uint8).reshape(3, 256)


def processor_given(wb, gamma, lut, lut_data, edge):
    """The processor's settings as they read back (all checked already):
    wb as tuples, gamma as a float, the table in effect read-only."""
    return {"wb": wb_tuples(wb), "gamma": None if gamma is None else gamma_value(gamma),
            "lut": None if lut is None else lut_table(lut_data), "edge": edge}


MODES = {"stretch": _lumora.MODE_STRETCH, "fit": _lumora.MODE_FIT, "fill": _lumora.MODE_FILL}
PADS = {"zero": _lumora.PAD_ZERO, "gray": _lumora.PAD_GRAY, "extend": _lumora.PAD_EXTEND}
# What the processor's scaling samples beyond the image: "extend" repeats
# the edge (a flat image stays flat), "compliant" reads zeros there, the
# processor's defined bytes with their darker outermost pixels.
PROCESSOR_EDGES = {"extend": _lumora.EDGE_EXTEND, "compliant": _lumora.EDGE_COMPLIANT}


def choice(table, value, what):
    try:
        return table[value]
    except (KeyError, TypeError):
        names = ", ".join(repr(k) for k in table)
        raise ValueError(f"{what} must be one of {names}, got {value!r}") from None


def mode_and_pad(mode, pad):
    """How the image meets the output size: stretch (each axis on its own),
    fit (aspect kept, `pad` around: zero, gray or extend) or fill (aspect
    kept, the excess cropped at the centre)."""
    try:
        return MODES[mode], PADS[pad]
    except (KeyError, TypeError):  # the message names the one refused
        return choice(MODES, mode, "mode"), choice(PADS, pad, "pad")


def processor_edge(edge):
    return choice(PROCESSOR_EDGES, edge, "edge")


def jpeg_options(quality, subsampling):
    q = int_in(quality, "quality", 1, 100)
    if subsampling not in ("444", "420"):
        raise ValueError(f"subsampling must be '444' or '420', got {subsampling!r}")
    return q, subsampling == "420"


def layout_is_planar(layout, tensor=None, torch_result=False):
    """Whether the result is CHW: layout None picks CHW for a tensor (a dtype
    other than uint8, or a torch result) and HWC for an image."""
    if layout is None:
        return torch_result or (tensor is not None and tensor[0] != TENSOR_DTYPES["uint8"])
    if layout not in LAYOUTS:
        raise ValueError(f"layout must be 'hwc', 'chw' or None, got {layout!r}")
    return layout == "chw"


def frame_threads(threads):
    """threads= of one frame as the extension takes it: None every core (0),
    else a positive count (a count above the cores is served by one per
    core)."""
    if threads is None:
        return 0
    if type(threads) is int and 1 <= threads <= 2**31 - 1:
        return threads
    threads = _int(threads, "threads")
    if threads < 1:
        raise ValueError(f"threads must be positive, or None for every core; got {threads}")
    return min(threads, 2**31 - 1)


def all_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def output_size(size, rgb, rotate):
    """The output (width, height); None: the input's size turned by the
    rotation, so a portrait stays a portrait."""
    if size is None:
        shape = getattr(rgb, "shape", None)
        if shape is None or len(shape) < 2:
            raise TypeError("rgb must be a numpy array of uint8 (H, W, 3)")
        w, h = int(shape[1]), int(shape[0])
        return (h, w) if rotation(rotate) in (90, 270) else (w, h)
    return size_pair(size)


# The library's tensor element types, by numpy name.
TENSOR_DTYPES = {"uint8": 0, "int8": 1, "float16": 2, "float32": 3}
CHANNELS = ("rgb", "bgr")


def _three_floats(value, default, what):
    if value is None:
        return (default,) * 3
    values = [value] * 3 if isinstance(value, numbers.Real) else list(value)
    if len(values) != 3 or not all(isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_))
                                   for v in values):
        raise ValueError(f"{what} must be a number or three numbers, got {value!r}")
    return tuple(float(v) for v in values)


def three_floats_or_none(value, what):
    return None if value is None else _three_floats(value, 0.0, what)


def tensor_spec(dtype, mean, std, qscale, zero_point, channels):
    """The extension's tensor record, or None for the plain uint8 samples in
    RGB order. mean and std are in the result's channel order; qscale and
    zero_point quantize (int8 always, uint8 when either is given)."""
    if (dtype == "uint8" and channels == "rgb" and mean is None and std is None and qscale is None
            and zero_point is None):
        return None  # the common case, without numpy's dtype parsing
    if dtype is None:  # numpy would read None as float64
        raise TypeError("dtype must be a numpy dtype or its name, got None")
    try:
        name = np.dtype(dtype).name
    except TypeError:
        raise TypeError(f"dtype must be a numpy dtype or its name, got {dtype!r}") from None
    if name not in TENSOR_DTYPES:
        raise ValueError(f"dtype must be uint8, int8, float16 or float32, got {name}")
    if channels not in CHANNELS:
        raise ValueError(f"channels must be 'rgb' or 'bgr', got {channels!r}")
    quantize = name == "int8" or (name == "uint8" and (qscale is not None or zero_point is not None))
    if not quantize and (qscale is not None or zero_point is not None):
        raise ValueError(f"qscale and zero_point apply to int8 and uint8 results, not {name}")
    if quantize and qscale is None:
        raise ValueError(f"{name} results are quantized as round(y / qscale) + zero_point: give "
                         "qscale (the float step of one level, e.g. 0.0157 for values in -2 to 2)")
    if name == "uint8" and not quantize and (mean is not None or std is not None):
        raise ValueError("mean and std apply to float and quantized results; give qscale to "
                         "quantize to uint8")
    if name == "uint8" and not quantize and channels == "rgb":
        return None
    if qscale is not None and not isinstance(qscale, numbers.Real):
        raise TypeError(f"qscale must be a number, got {type(qscale).__name__}")
    lo, hi = (-128, 127) if name == "int8" else (0, 255)
    zp = 0 if zero_point is None else int_in(zero_point, "zero_point", lo, hi)
    return (TENSOR_DTYPES[name], channels == "bgr", _three_floats(mean, 0.0, "mean"),
            _three_floats(std, 1.0, "std"), quantize, 1.0 if qscale is None else float(qscale), zp)
