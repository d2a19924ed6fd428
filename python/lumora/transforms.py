"""Transforms for torchvision-style pipelines and DataLoader workers; torch
is imported only for to_tensor=True."""

import numpy as np

from . import _fixed, _frames, _lumora, _settings


def _torch():
    try:
        import torch
    except ImportError:
        raise ModuleNotFoundError("to_tensor=True needs torch (Debian: python3-torch)") from None
    return torch


class Process(_fixed.Fixed):
    """A picklable callable: a PIL image, a uint8 (H, W, 3) array or a CPU
    uint8 torch tensor ((3, H, W) with layout_in "chw") through the
    processor to size = (width, height). It returns a numpy array, or with
    to_tensor a torch.Tensor sharing that array's memory. layout None (the
    default): (3, H, W) "chw" for a tensor (a dtype other than uint8, or
    to_tensor), (H, W, 3) "hwc" for an image. With dtype "float32", mean
    and std it is exactly torchvision's ToTensor + Normalize of the
    processed frame. The settings are those of lumora.process, read-only
    attributes after construction."""

    def __init__(self, size, *, rotate=0, wb=None, gamma=None, lut=None, edge="extend",
                 layout=None, layout_in="hwc", mode="stretch", pad="gray", dtype="uint8",
                 mean=None, std=None, qscale=None, zero_point=None, channels="rgb",
                 to_tensor=False):
        self._size = _settings.size_pair(size)
        self._rotate = _settings.rotation(rotate)
        self._mode, self._pad = _settings.mode_and_pad(mode, pad)
        self._wb = _settings.wb_bytes(wb)
        self._lut = _settings.lut_bytes(gamma, lut)
        self._edge = _settings.processor_edge(edge)
        self._tensor = _settings.tensor_spec(dtype, mean, std, qscale, zero_point, channels)
        self._to_tensor = _settings.flag(to_tensor, "to_tensor")
        if self._to_tensor:
            _torch()
        self._planar = _settings.layout_is_planar(layout, self._tensor, self._to_tensor)
        self._layout_in = _frames.checked_layout_in(layout_in)
        self._fix({
            "size": self._size, "rotate": self._rotate, "layout": "chw" if self._planar else "hwc",
            "layout_in": layout_in, "mode": mode, "pad": pad,
            **_settings.processor_given(wb, gamma, lut, self._lut, edge),
            "dtype": np.dtype(dtype).name, "mean": _settings.three_floats_or_none(mean, "mean"),
            "std": _settings.three_floats_or_none(std, "std"),
            "qscale": None if qscale is None else float(qscale),
            "zero_point": None if zero_point is None else int(zero_point),
            "channels": channels, "to_tensor": self._to_tensor})
        self._pipeline = None

    size = _fixed.setting("size", "(width, height) of the result.")
    rotate = _fixed.setting("rotate", "Clockwise degrees: 0, 90, 180 or 270.")
    layout = _fixed.setting("layout", "'chw' or 'hwc': the result's layout.")
    layout_in = _fixed.setting("layout_in", "'hwc' or 'chw': how arrays and tensors come in.")
    mode = _fixed.setting("mode", "'stretch', 'fit' or 'fill'.")
    pad = _fixed.setting("pad", "The padding of a fit: 'gray', 'zero' or 'extend'.")
    wb = _fixed.setting("wb", "The three (sub, add, gain, shift) tuples, or None (unity).")
    gamma = _fixed.setting("gamma", "The gamma of the curve, or None.")
    lut = _fixed.setting("lut", "The (3, 256) R, G, B table given as lut (read-only), or None.")
    edge = _fixed.setting("edge", "What the scaling samples beyond the image: 'extend' or 'compliant'.")
    dtype = _fixed.setting("dtype", "The result's numpy dtype name.")
    mean = _fixed.setting("mean", "The three means in the result's channel order, or None.")
    std = _fixed.setting("std", "The three standard deviations, or None.")
    qscale = _fixed.setting("qscale", "The quantization step, or None.")
    zero_point = _fixed.setting("zero_point", "The quantized zero, or None.")
    channels = _fixed.setting("channels", "'rgb' or 'bgr'.")
    to_tensor = _fixed.setting("to_tensor", "Whether the result is a torch.Tensor.")
    planar = property(lambda self: self._planar, doc="Whether the result is CHW.")

    def __call__(self, img):
        """img (a PIL image, converted to RGB, a uint8 array or a CPU uint8
        torch tensor) processed; ValueError for a frame the processor
        refuses."""
        if hasattr(img, "convert") and hasattr(img, "mode"):  # a PIL image
            img = np.asarray(img if img.mode == "RGB" else img.convert("RGB"))
        else:
            img = _frames.image_input(img, self._layout_in, "img")
        if self._pipeline is None:
            self._pipeline = _lumora.Pipeline()
        w, h = self._size
        result = self._pipeline.process(img, w, h, self._rotate, self._planar, self._mode,
                                        self._pad, self._edge, self._wb, self._lut, self._tensor,
                                        None, 1)
        return _torch().from_numpy(result) if self._to_tensor else result
