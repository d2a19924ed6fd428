"""One frame through a native pipeline: the input as the extension reads it
(a numpy array or a CPU torch tensor, HWC or CHW), the checked settings,
and the pipeline each thread keeps."""

import sys
import threading

import numpy as np

from . import _lumora, _settings

LAYOUTS_IN = ("hwc", "chw")


def _torch_array(img, what):
    """A CPU uint8 torch tensor as the numpy array sharing its memory."""
    torch = sys.modules["torch"]
    if img.device.type != "cpu":
        raise ValueError(f"{what} is a torch tensor on {img.device}; move it with .cpu() first")
    if img.layout != torch.strided:
        raise TypeError(f"{what} must be a dense torch tensor, got layout {img.layout}")
    if img.dtype != torch.uint8:
        raise TypeError(f"{what} must be uint8, got {img.dtype}")
    return img.numpy()


def checked_layout_in(layout_in):
    if layout_in not in LAYOUTS_IN:
        raise ValueError(f"layout_in must be 'hwc' or 'chw', got {layout_in!r}")
    return layout_in


def image_input(img, layout_in="hwc", what="rgb"):
    """img as an (H, W, C) numpy view of the same memory: a numpy array or a
    torch tensor, (H, W, C) or, with layout_in "chw", (C, H, W)."""
    if type(img) is np.ndarray and layout_in == "hwc":
        return img  # the common case
    checked_layout_in(layout_in)
    torch = sys.modules.get("torch")  # a tensor exists only once torch is imported
    if torch is not None and isinstance(img, torch.Tensor):
        img = _torch_array(img, what)
    if layout_in == "hwc" or not isinstance(img, np.ndarray):
        return img  # the extension names what else is wrong
    if img.ndim != 3:
        raise ValueError(f"{what} with layout_in='chw' must be (C, H, W), got shape {img.shape}")
    return img.transpose(1, 2, 0)


_per_thread = threading.local()


def thread_pipeline():
    pipeline = getattr(_per_thread, "pipeline", None)
    if pipeline is None:
        pipeline = _per_thread.pipeline = _lumora.Pipeline()
    return pipeline


def run(pipeline, rgb, size, rotate, planar, mode, pad, edge, wb, lut, tensor, out, threads=1):
    """Every argument checked (sizes before anything is allocated), then the frame."""
    w, h = _settings.output_size(size, rgb, rotate)
    rotate = _settings.rotation(rotate)
    mode_id, pad_id = _settings.mode_and_pad(mode, pad)
    threads = _settings.frame_threads(threads)
    return pipeline.process(rgb, w, h, rotate, planar, mode_id, pad_id, edge, wb, lut, tensor, out,
                            threads)
