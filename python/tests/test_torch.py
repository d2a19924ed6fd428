"""torch tensors in and out: CPU uint8 tensors, HWC or CHW, read through the
memory they share with numpy; transforms.Process(to_tensor=True) returns a
torch.Tensor over the result's own memory."""

import numpy as np
import pytest

import lumora
from lumora import _frames
from lumora.transforms import Process
from conftest import optional_module

torch = optional_module("torch")

SIZE = (72, 40)


@pytest.mark.parametrize("make,layout_in", [
    (lambda a: torch.from_numpy(a), "hwc"),
    (lambda a: torch.from_numpy(np.ascontiguousarray(a.transpose(2, 0, 1))), "chw"),
    (lambda a: torch.from_numpy(a).permute(2, 0, 1), "chw"),  # a CHW view of HWC memory
    (lambda a: torch.from_numpy(a)[10:90, 3:150], "hwc"),  # a crop, rows with gaps
], ids=["hwc", "chw", "chw-view", "crop"])
def test_a_tensor_gives_the_bytes_of_its_array(noise, make, layout_in):
    t = make(noise)
    arr = t.numpy() if layout_in == "hwc" else t.numpy().transpose(1, 2, 0)
    for call in (lambda x, **k: lumora.process(x, SIZE, gamma=1.3, **k),
                 lambda x, **k: lumora.Processor(gamma=1.3).process(x, SIZE, **k),
                 lambda x, **k: lumora.process_batch([x, x], SIZE, gamma=1.3, **k)[1],
                 lambda x, **k: Process(SIZE, gamma=1.3, **k)(x)):
        assert np.array_equal(call(t, layout_in=layout_in), call(np.ascontiguousarray(arr)))
    assert np.shares_memory(_frames.image_input(t, layout_in), t.numpy())  # no copy of its own


@pytest.mark.parametrize("tensor,layout_in,error,says", [
    (torch.zeros((4, 4, 3), dtype=torch.float32), "hwc", TypeError, "uint8, got torch.float32"),
    (torch.zeros((4, 4, 3), dtype=torch.uint8).to_sparse(), "hwc", TypeError, "dense"),
    (torch.zeros((4, 4, 3), dtype=torch.uint8, device="meta"), "hwc", ValueError, ".cpu()"),
    (torch.zeros((4, 4, 3), dtype=torch.uint8), "nchw", ValueError, "layout_in"),
    (torch.zeros((4, 4), dtype=torch.uint8), "chw", ValueError, r"\(C, H, W\)"),
    (torch.zeros((4, 4, 3), dtype=torch.uint8), "chw", ValueError, "3 channels"),
])
def test_a_tensor_the_frame_cannot_be_is_refused(tensor, layout_in, error, says):
    with pytest.raises(error, match=says):
        lumora.process(tensor, (8, 8), layout_in=layout_in)


@pytest.mark.parametrize("kwargs,dtype", [
    ({}, torch.uint8),
    ({"dtype": "float32", "mean": (0.485, 0.456, 0.406), "std": (0.229, 0.224, 0.225)},
     torch.float32),
    ({"dtype": "float16"}, torch.float16),
    ({"dtype": "int8", "qscale": 0.02}, torch.int8),
])
def test_to_tensor_wraps_the_result_without_a_copy(photo, kwargs, dtype):
    t = Process(SIZE, to_tensor=True, **kwargs)
    got = t(photo)
    assert isinstance(got, torch.Tensor) and got.dtype == dtype and got.shape == (3, 40, 72)
    want = lumora.process(photo, SIZE, layout="chw", **kwargs)
    assert np.array_equal(got.numpy(), want)
    # The library's results start 128-byte aligned; torch's own allocations
    # (64-byte aligned) would show a copy.
    assert all(t(photo).data_ptr() % 128 == 0 for _ in range(8))
