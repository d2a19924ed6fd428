"""Tensor results: the bits of numpy float32 arithmetic on the uint8 result
(and of torchvision's ToTensor + Normalize), on every kernel set; out= in
place; bad parameters refused before any work."""

import re

import numpy as np
import pytest

import lumora
from lumora.transforms import Process
from conftest import optional_module

MEAN = (0.485, 0.456, 0.406)
STD = (0.229, 0.224, 0.225)
SIZE = (72, 40)


def expected(u8_chw, dtype, mean=(0.0,) * 3, std=(1.0,) * 3, qscale=None, zero_point=0,
             bgr=False):
    """The value definitions, one float32 numpy operation per step."""
    x = u8_chw[::-1] if bgr else u8_chw
    m = np.array(mean, np.float32)[:, None, None]
    s = np.array(std, np.float32)[:, None, None]
    y = (x.astype(np.float32) / np.float32(255) - m) / s
    if dtype == "float32":
        return y
    if dtype == "float16":
        return y.astype(np.float16)
    if qscale is None:
        return x.copy()
    lo, hi = (-128, 127) if dtype == "int8" else (0, 255)
    q = np.round(y / np.float32(qscale)) + zero_point  # numpy rounds half to even
    return np.clip(q, lo, hi).astype(dtype)


CASES = [  # (keyword arguments of process, those of expected)
    ({"dtype": "float32"}, {"dtype": "float32"}),
    ({"dtype": np.float32, "mean": MEAN, "std": STD}, {"dtype": "float32", "mean": MEAN, "std": STD}),
    ({"dtype": "float16", "mean": 0.5, "std": 0.01, "channels": "bgr"},
     {"dtype": "float16", "mean": (0.5,) * 3, "std": (0.01,) * 3, "bgr": True}),
    ({"dtype": "int8", "mean": MEAN, "std": STD, "qscale": 0.0173, "zero_point": -5},
     {"dtype": "int8", "mean": MEAN, "std": STD, "qscale": 0.0173, "zero_point": -5}),
    ({"dtype": "uint8", "qscale": 1 / 255, "zero_point": 3},
     {"dtype": "uint8", "qscale": 1 / 255, "zero_point": 3}),
    ({"dtype": "uint8", "channels": "bgr"}, {"dtype": "uint8", "bgr": True}),
]


@pytest.fixture
def automatic_afterwards():
    yield
    lumora.force_kernel_set(None)


@pytest.mark.parametrize("layout", ["chw", "hwc"])
@pytest.mark.parametrize("kwargs,formula", CASES)
def test_values_follow_the_formulas_on_every_set(automatic_afterwards, photo, layout, kwargs,
                                                 formula):
    u8 = lumora.process(photo, SIZE, gamma=1.2, layout="chw")
    want = expected(u8, **formula)
    if layout == "hwc":
        want = want.transpose(1, 2, 0)
    for name in lumora.kernel_sets():
        lumora.force_kernel_set(name)
        got = lumora.process(photo, SIZE, gamma=1.2, layout=layout, **kwargs)
        assert got.dtype == want.dtype and got.shape == want.shape
        assert np.array_equal(got.view(np.uint8), np.ascontiguousarray(want).view(np.uint8)), name


def test_same_bits_as_torchvision(photo):
    torch = optional_module("torch")
    transforms = optional_module("torchvision.transforms")
    u8 = lumora.process(photo, SIZE)  # (H, W, 3), what ToTensor takes
    want = transforms.Normalize(MEAN, STD)(transforms.ToTensor()(u8))
    got = lumora.process(photo, SIZE, layout="chw", dtype="float32", mean=MEAN, std=STD)
    assert torch.equal(torch.from_numpy(got), want)


def test_results_go_into_out_and_to_torch_without_a_copy(photo, noise):
    batch = np.zeros((3, 3, SIZE[1], SIZE[0]), np.float32)
    for i, img in enumerate((photo, noise, photo[::2])):
        r = lumora.process(img, SIZE, layout="chw", dtype="float32", mean=MEAN, std=STD,
                           out=batch[i])
        assert np.shares_memory(r, batch)
    whole = np.full((SIZE[1] + 2, SIZE[0] + 3, 3), -1, np.float16)  # rows with gaps
    view = whole[1:-1, 2:-1]
    y, uv = np.full((30, 40), 100, np.uint8), np.full((15, 40), 128, np.uint8)
    lumora.process_yuv(y, uv, size=SIZE, dtype="float16", layout="hwc", out=view)
    u8 = lumora.process_yuv(y, uv, size=SIZE, layout="chw")
    assert np.array_equal(view, expected(u8, "float16").transpose(1, 2, 0))
    assert (whole[0] == -1).all() and (whole[:, :2] == -1).all() and (whole[:, -1] == -1).all()
    stacked = lumora.process_batch([photo, noise, photo[::2]], SIZE, dtype="float32", mean=MEAN,
                                   std=STD)
    assert np.array_equal(stacked, batch)
    torch = optional_module("torch")
    assert torch.from_numpy(stacked).data_ptr() == stacked.ctypes.data


def test_the_transform_gives_tensors(photo):
    t = Process(SIZE, dtype="float32", mean=MEAN, std=STD)
    assert np.array_equal(t(photo), lumora.process(photo, SIZE, layout="chw", dtype="float32",
                                                   mean=MEAN, std=STD))
    assert "float32" in repr(t)


@pytest.mark.parametrize("kwargs,error,says", [
    ({"dtype": "float32", "std": 0}, ValueError, "std"),
    ({"dtype": "float32", "std": (1, -1, 1)}, ValueError, "std"),
    ({"dtype": "float32", "mean": (0, float("nan"), 0)}, ValueError, "mean"),
    ({"dtype": "float32", "std": float("inf")}, ValueError, "std"),
    ({"dtype": "float32", "mean": (1, 2)}, ValueError, "three numbers"),
    ({"dtype": "int8", "qscale": 0}, ValueError, "qscale"),
    ({"dtype": "int8", "qscale": float("nan")}, ValueError, "qscale"),
    ({"dtype": "int8", "qscale": 0.1, "zero_point": 128}, ValueError, "zero_point"),
    ({"dtype": "uint8", "qscale": 0.1, "zero_point": -1}, ValueError, "zero_point"),
    # Quantizing without a scale would leave a tensor of a few levels.
    ({"dtype": "int8"}, ValueError, "give qscale"),
    ({"dtype": "uint8", "zero_point": 3}, ValueError, "give qscale"),
    ({"dtype": "int8", "qscale": 0.1, "zero_point": 2**70}, ValueError, "zero_point"),
    ({"dtype": None}, TypeError, "dtype"),
    ({"dtype": "float32", "std": True}, ValueError, "std must be a number or three numbers"),
    ({"dtype": "float32", "qscale": 0.1}, ValueError, "int8 and uint8"),
    ({"dtype": "uint8", "mean": MEAN}, ValueError, "quantize"),
    ({"dtype": "float64"}, ValueError, "float64"),
    ({"dtype": "banana"}, TypeError, "dtype"),
    ({"channels": "rgba"}, ValueError, "channels"),
    ({"dtype": "float32", "out": np.zeros((40, 72, 3), np.float16)}, TypeError, "float32"),
    ({"dtype": "float32", "out": np.zeros((40, 72, 3), np.float32)}, ValueError, "(3, 40, 72)"),
])
def test_bad_parameters_are_refused(noise, kwargs, error, says):
    with pytest.raises(error, match=re.escape(says)):
        lumora.process(noise, SIZE, **kwargs)


TOOL_CASES = [  # (the tool's options, the same for process)
    (["--dtype", "f32", "--mean", "0.485,0.456,0.406", "--std", "0.229,0.224,0.225"],
     {"dtype": "float32", "mean": MEAN, "std": STD, "layout": "chw"}),
    (["--dtype", "f16", "--layout", "hwc", "--bgr", "--rotate", "90", "--fit"],
     {"dtype": "float16", "layout": "hwc", "channels": "bgr", "rotate": 90, "mode": "fit"}),
    (["--dtype", "i8", "--qscale", "0.02", "--zero-point", "-3", "--mean", "-0.5", "--gamma", "1.3"],
     {"dtype": "int8", "qscale": 0.02, "zero_point": -3, "mean": -0.5, "gamma": 1.3,
      "layout": "chw"}),
    (["--dtype", "u8"], {"layout": "chw"}),
]


@pytest.mark.parametrize("args,kwargs", TOOL_CASES)
def test_the_tools_npy_files_equal_process(tool, tmp_path, photo, args, kwargs):
    src = tmp_path / "in.png"
    lumora.write_image(src, photo)
    tool("process", src, tmp_path / "out.npy", "--size", "72x40", *args)
    got = np.load(tmp_path / "out.npy")
    want = lumora.process(photo, SIZE, **kwargs)
    assert got.dtype == want.dtype and np.array_equal(got, want)


def test_the_tools_stack_equals_process_batch(tool, tmp_path, photo, noise):
    frames = [photo, noise, photo[100:400, 50:700]]
    paths = [tmp_path / f"{i}.png" for i in range(len(frames))]
    for p, f in zip(paths, frames):
        lumora.write_image(p, f)
    tool("batch", *paths, "--stack", tmp_path / "stack.npy", "--size", "72x40", "--dtype", "f32",
         "--std", "0.25", "-j", "2")
    got = np.load(tmp_path / "stack.npy")
    assert np.array_equal(got, lumora.process_batch(frames, SIZE, dtype="float32", std=0.25))
