"""Every input format from Python: numpy images named by input=, Frame over
numpy arrays, bytes, memoryview and per-plane tuples, packed outputs, and
process_yuv's mode, pad and edge. Expected bytes come from the RGB and
4:2:0 inputs of before, holding the same samples."""

import mmap

import numpy as np
import pytest

import lumora

RNG = np.random.default_rng(28)
RGB = RNG.integers(0, 256, (157, 301, 3), dtype=np.uint8)
ORDERS = {"rgba": (0, 1, 2), "bgra": (2, 1, 0), "argb": (1, 2, 3), "abgr": (3, 2, 1),
          "rgbx": (0, 1, 2), "bgrx": (2, 1, 0), "xrgb": (1, 2, 3), "xbgr": (3, 2, 1)}


def packed(rgb, at, size):
    """rgb's channels at bytes `at` of pixels of `size` bytes, the rest junk."""
    out = RNG.integers(0, 256, rgb.shape[:2] + (size,), dtype=np.uint8)
    for c, b in enumerate(at):
        out[:, :, b] = rgb[:, :, c]
    return out


@pytest.mark.parametrize("mode", ["stretch", "fit", "fill"])
def test_every_order_reads_as_its_rgb(mode):
    expected = lumora.process(RGB, (96, 64), mode=mode, rotate=90)
    for name, at in [("bgr", (2, 1, 0))] + list(ORDERS.items()):
        img = packed(RGB, at, 3 if name == "bgr" else 4)
        before = img.copy()
        got = lumora.process(img, (96, 64), mode=mode, rotate=90, input=name)
        assert np.array_equal(got, expected), name
        assert np.array_equal(img, before), f"{name}: the input was written"


def test_four_channels_need_their_order_named():
    with pytest.raises(ValueError, match='input="rgba" or input="bgra"'):
        lumora.process(packed(RGB, (0, 1, 2), 4), (64, 64))
    with pytest.raises(ValueError, match=r"input='bgr' takes \(H, W, 3\)"):
        lumora.process(packed(RGB, (0, 1, 2), 4), (64, 64), input="bgr")
    with pytest.raises(ValueError, match="input must be one of"):
        lumora.process(RGB, (64, 64), input="yuyv")


def test_grey_is_its_sample_in_each_channel():
    g = RGB[:, :, 1]
    expected = lumora.process(np.ascontiguousarray(np.stack([g, g, g], axis=2)), (80, 80),
                              dtype="float32")
    for img in (g, g[:, :, None], np.ascontiguousarray(g)):
        assert np.array_equal(lumora.process(img, (80, 80), dtype="float32"), expected)


@pytest.mark.parametrize("output", ["bgr"] + list(ORDERS))
def test_packed_outputs_order_the_rgb_result(output):
    rgb = lumora.process(RGB, (70, 50), rotate=180)
    got = lumora.process(RGB, (70, 50), rotate=180, output=output)
    at = (2, 1, 0) if output == "bgr" else ORDERS[output]
    assert got.shape == (50, 70, 3 if output == "bgr" else 4)
    for c, b in enumerate(at):
        assert np.array_equal(got[:, :, b], rgb[:, :, c])
    if got.shape[2] == 4:
        assert (got[:, :, 6 - sum(at)] == 255).all()
    with pytest.raises(ValueError, match="orders the bytes of uint8"):
        lumora.process(RGB, (70, 50), output=output, dtype="float32")


def nv12_planes(w, h):
    y = RNG.integers(16, 236, (h, w), dtype=np.uint8)
    uv = RNG.integers(16, 241, ((h + 1) // 2, 2 * ((w + 1) // 2)), dtype=np.uint8)
    return y, uv


def test_frames_over_every_kind_of_buffer_read_in_place():
    y, uv = nv12_planes(65, 37)
    expected = lumora.process_yuv(y, uv, size=(48, 32), matrix="bt709")
    whole = np.concatenate([y.ravel(), uv.ravel()])
    with mmap.mmap(-1, whole.size) as m:
        m.write(whole.tobytes())
        frames = [
            lumora.Frame((y, uv), "nv12", (65, 37), matrix="bt709"),
            lumora.Frame(whole, "nv12", (65, 37), matrix="bt709"),
            lumora.Frame(whole.tobytes(), "nv12", (65, 37), matrix="bt709"),
            lumora.Frame(memoryview(whole), "nv12", (65, 37), (65, 66), (0, 65 * 37),
                         matrix="bt709"),
            lumora.Frame(m, "nv12", (65, 37), matrix="bt709"),
        ]
        for f in frames:
            assert np.array_equal(lumora.process(f, (48, 32)), expected), repr(f)
    assert np.array_equal(whole, np.concatenate([y.ravel(), uv.ravel()]))


def test_padded_strides_and_offsets():
    bgra = packed(RGB, (2, 1, 0), 4)
    padded = np.zeros((157, 301 * 4 + 9), np.uint8)
    padded[:, 3:3 + 301 * 4] = bgra.reshape(157, -1)
    f = lumora.Frame(padded, "bgra", (301, 157), strides=(padded.strides[0],), offsets=(3,))
    assert np.array_equal(lumora.process(f, (64, 64)), lumora.process(RGB, (64, 64)))


@pytest.mark.parametrize("buffer,fmt,size,strides,says", [
    (bytes(100), "nv12", (64, 48), None, "nv12 64x48 plane 0 needs bytes 0 to 3072"),
    (bytes(64 * 48 * 2), "yuyv", (64, 48), (100,), "yuyv 64x48 plane 0: a stride of 100 bytes "
                                                     "cannot hold rows of 128 bytes"),
    ((bytes(64 * 48), bytes(10)), "nv12", (64, 48), None, "plane 1 needs bytes 0 to 1536"),
    ((bytes(10),), "i420", (8, 8), None, "i420 8x8 plane 0 needs"),
    (bytes(10), "nv16", (8, 8), None, "unknown pixel format 'nv16'"),
    ((bytes(64), bytes(64), bytes(64), bytes(64)), "i444", (8, 8), None,
     "i444 has 3 planes; got 4 buffers"),
])
def test_wrong_frames_are_refused_naming_the_format_and_numbers(buffer, fmt, size, strides, says):
    with pytest.raises(ValueError, match=says):
        lumora.Frame(buffer, fmt, size, strides)


def test_non_buffers_are_type_errors():
    with pytest.raises(TypeError, match="buffer protocol"):
        lumora.Frame("abc", "gray", (3, 1))


def test_process_yuv_modes_are_the_frames():
    y, uv = nv12_planes(161, 101)
    f = lumora.Frame((y, uv), "nv12", (161, 101))
    for mode, pad, edge in [("fit", "zero", "extend"), ("fill", "gray", "compliant"),
                            ("stretch", "gray", "extend")]:
        got = lumora.process_yuv(y, uv, size=(64, 64), mode=mode, pad=pad, edge=edge)
        assert np.array_equal(got, lumora.process(f, (64, 64), mode=mode, pad=pad, edge=edge))
    fit = lumora.process_yuv(y, uv, size=(64, 64), mode="fit", pad="zero")
    assert (fit[:4] == 0).all()  # the fit's pad rows


def test_every_format_has_a_name():
    assert {"bgra", "gray", "nv21", "yuyv", "i444", "p010", "i444_10"} <= set(
        lumora._views.FORMATS)
