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
        lumora.process_batch([frames[0], frames[0][..., 0]], (40, 30))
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
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    frame = float(child.stdout.readline())
    time.sleep(0.3)  # into the batch
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    assert child.wait(timeout=120) == 42
    stopped = time.monotonic() - sent
    assert stopped < 3 * frame + 0.25, f"stopped {stopped:.3f} s after Ctrl-C, frames {frame:.3f} s"
