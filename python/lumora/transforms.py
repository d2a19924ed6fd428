"""Transforms for torchvision-style pipelines and DataLoader workers; no
torch import is needed."""

import numpy as np

from . import _lumora, _settings


class Process:
    """A picklable callable: a PIL image or a uint8 (H, W, 3) array through
    the processor to size = (width, height); returns a numpy array, (3, H,
    W) by default ("chw"), ready for a network's input tensor: with dtype
    "float32", mean and std, exactly torchvision's ToTensor + Normalize of
    the processed frame. torch.from_numpy takes it without a copy. The
    settings are those of lumora.process."""

    def __init__(self, size, *, rotate=0, wb=None, gamma=None, lut=None, edge="extend",
                 layout="chw", mode="stretch", pad="gray", dtype="uint8", mean=None, std=None,
                 qscale=None, zero_point=None, channels="rgb"):
        self.size = _settings.size_pair(size)
        self.rotate = _settings.rotation(rotate)
        self.layout = layout
        self.mode, self.pad = mode, pad
        self.wb, self.gamma, self.edge = wb, gamma, edge
        self._mode, self._pad = _settings.mode_and_pad(mode, pad)
        self.planar = _settings.layout_is_planar(layout)
        self._wb = _settings.wb_bytes(wb)
        self._lut = _settings.lut_bytes(gamma, lut)
        self._lut_given = lut is not None
        self._edge = _settings.processor_edge(edge)
        self._tensor = _settings.tensor_spec(dtype, mean, std, qscale, zero_point, channels)
        self.dtype = np.dtype(dtype).name
        self._pipeline = None

    def __call__(self, img):
        """img (a PIL image, converted to RGB, or a uint8 (H, W, 3) array)
        processed; ValueError for a frame the processor refuses."""
        if hasattr(img, "convert") and hasattr(img, "mode"):  # a PIL image
            img = np.asarray(img if img.mode == "RGB" else img.convert("RGB"))
        if self._pipeline is None:
            self._pipeline = _lumora.Pipeline()
        w, h = self.size
        return self._pipeline.process(img, w, h, self.rotate, self.planar, self._mode, self._pad,
                                      self._edge, self._wb, self._lut, self._tensor, None)

    # The processor stays with its process; a copy makes its own.
    def __getstate__(self):
        state = self.__dict__.copy()
        state["_pipeline"] = None
        return state

    def __repr__(self):
        w, h = self.size
        parts = [f"size=({w}, {h})", f"rotate={self.rotate}", f"layout={self.layout!r}",
                 f"mode={self.mode!r}"]
        if self.mode == "fit":
            parts.append(f"pad={self.pad!r}")
        if self.wb is not None:
            parts.append(f"wb={self.wb!r}")
        if self.gamma is not None:
            parts.append(f"gamma={self.gamma!r}")
        if self._lut_given:
            parts.append("lut=<table>")
        parts.append(f"edge={self.edge!r}")
        if self._tensor is not None:
            parts.append(f"dtype={self.dtype!r}")
        return f"Process({', '.join(parts)})"
