"""process_batch: frames of any sizes to one array, each slot the bytes of
process on that frame; out= in place; a failing frame named by its index."""

import re
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import lumora
from conftest import default_sigint

SIZES = [(100, 80), (300, 200), (64, 64), (51, 77), (600, 960)]


@pytest.fixture(scope="module")
def frames(photo):
    rng = np.random.default_rng(7)
    out = [rng.integers(0, 256, (h, w, 3), dtype=np.uint8) for h, w in SIZES[:-1]]
    return out + [photo, photo[::-1, 5:700]]  # a plain photo and a strided view


@pytest.mark.parametrize("layout,threads,kwargs", [
    ("chw", None, {}),
    ("hwc", 3, {"rotate": 90, "gamma": 1.2}),
    ("chw", 1, {"mode": "fit", "pad": "zero"}),
])
def test_each_slot_is_process_of_its_frame(frames, layout, threads, kwargs):
    batch = lumora.process_batch(frames, (40, 30), threads=threads, layout=layout, **kwargs)
    assert batch.shape == ((len(frames), 3, 30, 40) if layout == "chw" else (len(frames), 30, 40, 3))
    assert batch.dtype == np.uint8 and batch.flags.c_contiguous
    for i, f in enumerate(frames):
        assert np.array_equal(batch[i], lumora.process(f, (40, 30), layout=layout, **kwargs)), i


def test_out_is_written_in_place_also_when_strided(frames):
    whole = np.full((len(frames), 3, 36, 50), 7, np.uint8)
    view = whole[:, :, 3:33, 5:45]  # rows and planes with gaps, unaligned
    assert lumora.process_batch(frames, (40, 30), layout="chw", out=view, threads=2) is view
    for i, f in enumerate(frames):
        assert np.array_equal(view[i], lumora.process(f, (40, 30), layout="chw"))
    view[...] = 7
    assert (whole == 7).all(), "nothing written outside the view"
    exact = np.zeros((len(frames), 30, 40, 3), np.uint8)
    assert lumora.process_batch(frames, (40, 30), layout="hwc", out=exact) is exact
    assert np.array_equal(exact[2], lumora.process(frames[2], (40, 30)))


@pytest.mark.parametrize("out,error,says", [
    (np.zeros((6, 3, 30, 40), np.float32), TypeError, "dtype uint8"),
    (np.zeros((5, 3, 30, 40), np.uint8), ValueError, "shape (6, 3, 30, 40)"),
    (np.zeros((6, 3, 30, 80), np.uint8)[..., ::2], ValueError, "contiguous"),
    (np.broadcast_to(np.zeros(40, np.uint8), (6, 3, 30, 40)), ValueError, "writable"),
    ([0] * 6, TypeError, "numpy array"),
])
def test_a_wrong_out_is_refused_before_any_work(frames, out, error, says):
    with pytest.raises(error, match=re.escape(says)):
        lumora.process_batch(frames, (40, 30), layout="chw", out=out)


def test_a_failing_frame_is_named_by_its_index(frames):
    bad = frames[:2] + [np.zeros((4, 4, 3), np.uint8)] + frames[2:]
    with pytest.raises(ValueError, match=r"images\[2\]: the scaler cannot turn 4x4"):
        lumora.process_batch(bad, (4000, 30))
    with pytest.raises(ValueError, match=r"images\[1\] must have 3 channels"):
        lumora.process_batch([frames[0], frames[0][..., :2]], (40, 30))
    with pytest.raises(TypeError, match=r"images\[0\] must be uint8"):
        lumora.process_batch([frames[0].astype(np.int16)], (40, 30))
    with pytest.raises(ValueError, match="threads must be positive"):
        lumora.process_batch(frames, (40, 30), threads=0)
    with pytest.raises(TypeError, match="sequence"):
        lumora.process_batch(frames[0].tobytes(), (40, 30))
    assert lumora.process_batch([], (40, 30)).shape == (0, 30, 40, 3)


@pytest.mark.parametrize("threads", [1, 3])
def test_ctrl_c_stops_a_batch_within_about_a_frame(threads):
    # A batch of several seconds; the child reports one frame's time first.
    code = f"""if True:
        import sys, time, numpy as np, lumora
        rgb = np.random.default_rng(1).integers(0, 256, (3000, 4000, 3), dtype=np.uint8)
        start = time.monotonic()
        lumora.process(rgb, (64, 64))
        print(time.monotonic() - start, flush=True)
        try:
            lumora.process_batch([rgb] * 2000, (64, 64), threads={threads})
        except KeyboardInterrupt:
            sys.exit(42)
        """
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True,
                             preexec_fn=default_sigint)
    frame = float(child.stdout.readline())
    time.sleep(0.3)  # into the batch
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    assert child.wait(timeout=120) == 42
    stopped = time.monotonic() - sent
    assert stopped < 3 * frame + 0.25, f"stopped {stopped:.3f} s after Ctrl-C, frames {frame:.3f} s"


def format_frames():
    """Frames of several pixel formats over several kinds of buffer, random bytes."""
    rng = np.random.default_rng(28)
    nv12 = rng.integers(0, 256, 90 * 61 + 46 * 90, dtype=np.uint8)  # 90x61: Y, then UV pairs
    yuyv = bytearray(rng.integers(0, 256, 2 * 64 * 2 * 33 + 5, dtype=np.uint8).tobytes())
    i444_10 = tuple(rng.integers(0, 65536, (40, 57), dtype=np.uint16) for _ in range(3))
    gray = rng.integers(0, 256, (50, 70 + 6), dtype=np.uint8)
    return [
        lumora.Frame(nv12, "nv12", (90, 61), matrix="bt709"),
        lumora.Frame(memoryview(yuyv), "yuyv", (64, 33), strides=(2 * 64 * 2,), offsets=(5,)),
        lumora.Frame(i444_10, "i444_10", (57, 40), range="full"),
        lumora.Frame(gray, "gray", (70, 50), strides=(76,)),
    ]


@pytest.mark.parametrize("kwargs", [
    {},
    {"layout": "chw", "dtype": "float32", "mean": (0.5, 0.4, 0.3), "threads": 3},
    {"mode": "fit", "pad": "zero", "rotate": 90, "output": "bgra", "threads": 2},
])
def test_frames_of_every_format_and_named_orders_are_process_of_each(kwargs):
    rgb = np.random.default_rng(3).integers(0, 256, (45, 67, 3), dtype=np.uint8)
    bgrx = np.concatenate([rgb[..., ::-1], np.full(rgb.shape[:2] + (1,), 9, np.uint8)], axis=2)
    frames = format_frames()
    before = [bytes(b) for f in frames for b in f.buffers]
    batch = lumora.process_batch(frames + [bgrx, bgrx[:, 3:]], (40, 30), input="bgrx", **kwargs)
    single = {k: v for k, v in kwargs.items() if k != "threads"}
    for i, f in enumerate(frames):
        assert np.array_equal(batch[i], lumora.process(f, (40, 30), **single)), f
    assert np.array_equal(batch[-2], lumora.process(bgrx, (40, 30), input="bgrx", **single))
    assert np.array_equal(batch[-2], lumora.process(rgb, (40, 30), **single))
    assert np.array_equal(batch[-1], lumora.process(rgb[:, 3:], (40, 30), **single))
    assert before == [bytes(b) for f in frames for b in f.buffers], "a frame was written"


def test_refused_frames_are_named_by_their_index():
    frames = format_frames()
    with pytest.raises(ValueError, match=r'images\[1\] is \(H, W, 4\).*input="rgba"'):
        lumora.process_batch([frames[0], np.zeros((8, 8, 4), np.uint8)], (16, 16))
    with pytest.raises(ValueError, match=r"images\[0\]: input='bgr' takes \(H, W, 3\)"):
        lumora.process_batch([np.zeros((8, 8, 4), np.uint8)], (16, 16), input="bgr")
    shrunk = bytearray(64 * 33 * 2)
    frame = lumora.Frame(shrunk, "yuyv", (64, 33))
    del shrunk[100:]  # the Frame holds no buffer between calls
    with pytest.raises(ValueError, match=r"images\[1\]: yuyv 64x33 plane 0 needs bytes 0 to 4224"):
        lumora.process_batch([frames[3], frame], (16, 16))
    tiny = lumora.Frame(bytes(9), "gray", (3, 3))
    with pytest.raises(ValueError, match=r"images\[2\]: .*3x3"):
        lumora.process_batch([frames[3], frames[3], tiny], (16, 16))
    with pytest.raises(ValueError, match="output must be one of"):
        lumora.process_batch([frames[3]], (16, 16), output="yuyv")
    with pytest.raises(TypeError, match="sequence of uint8 arrays or lumora.Frame"):
        lumora.process_batch(frames[3], (16, 16))
    with pytest.raises(TypeError, match=r"images\[1\] must be a numpy array of uint8 or a lumora"):
        lumora.process_batch([frames[3], (np.zeros((8, 8, 3), np.uint8),)], (16, 16))


def test_bayer_frames_take_the_batch_raw_options():
    rng = np.random.default_rng(5)
    frames = [lumora.Frame(rng.integers(0, 1024, (40, 64), dtype=np.uint16), "bayer_rggb",
                           (64, 40), bits=10),
              lumora.Frame(rng.integers(0, 256, 48 * 36, dtype=np.uint8).tobytes(), "bayer_gbrg",
                           (48, 36))]
    raw = {"black_level": 16, "raw_gains": (300, 256, 400), "demosaic": "quad"}
    batch = lumora.process_batch(frames, (20, 16), **raw)
    for i, f in enumerate(frames):
        assert np.array_equal(batch[i], lumora.process(f, (20, 16), **raw)), i
    with pytest.raises(ValueError, match=r"images\[1\]: black_level, raw_gains and demosaic"):
        lumora.process_batch([frames[0], np.zeros((8, 8, 3), np.uint8)], (16, 16), **raw)
