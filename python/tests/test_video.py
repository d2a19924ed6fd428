"""lumora.VideoReader against FFmpeg's own in-order decode of the same clip,
each decoded frame put through process_yuv."""

import os
import signal
import subprocess
import sys

import numpy as np
import pytest

import lumora
from conftest import PHOTO, optional_module

W, H, FRAMES = 160, 96, 60

pytestmark = pytest.mark.skipif(not hasattr(lumora._lumora, "VideoReader"),
                                reason="built without the video reader")


@pytest.fixture(scope="module")
def clip(tmp_path_factory):
    path = tmp_path_factory.mktemp("video") / "clip.mp4"
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-i", str(PHOTO), "-vf",
         f"zoompan=z='1+0.004*on':x='on*2':y='on':d=1:s={W}x{H}:fps=30", "-frames:v",
         str(FRAMES), "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-bf", "2",
         "-pix_fmt", "yuv420p", str(path)], check=True)
    return path


@pytest.fixture(scope="module")
def decoded(clip):
    """Every frame's Y, U and V planes, in presentation order, from ffmpeg."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(clip), "-f",
                          "rawvideo", "-pix_fmt", "yuv420p", "-"], check=True,
                         capture_output=True).stdout
    frame = W * H * 3 // 2
    assert len(raw) == FRAMES * frame
    out = []
    for k in range(FRAMES):
        f = np.frombuffer(raw, np.uint8, frame, k * frame)
        out.append((f[:W * H].reshape(H, W), f[W * H:W * H * 5 // 4].reshape(H // 2, W // 2),
                    f[W * H * 5 // 4:].reshape(H // 2, W // 2)))
    return out


OPTIONS = [{}, {"dtype": "float32", "mean": (0.4, 0.5, 0.6), "std": 0.25},
           {"rotate": 90, "gamma": 1.4, "layout": "chw"}]


@pytest.mark.parametrize("options", OPTIONS)
def test_batches_in_any_order_equal_process_yuv_of_each_decoded_frame(clip, decoded, options):
    size = (40, 30)
    reader = lumora.VideoReader(clip, size=size, **options)
    assert len(reader) == FRAMES
    for batch in ([0, 1, 2, 29, 30, 59], [44, 3, 31, 31, 0], list(range(59, -1, -7))):
        got = reader.get_batch(batch)
        for k, i in enumerate(batch):
            y, u, v = decoded[i]
            np.testing.assert_array_equal(got[k], lumora.process_yuv(y, u=u, v=v, size=size,
                                                                     **options), err_msg=str(i))


def test_indexing_slicing_iteration_and_out(clip, decoded):
    reader = lumora.VideoReader(clip, size=(32, 24), decode_threads=2)
    every = np.stack(list(reader))
    assert every.shape == (FRAMES, 24, 32, 3)
    np.testing.assert_array_equal(reader[7], every[7])
    np.testing.assert_array_equal(reader[-1], every[-1])
    np.testing.assert_array_equal(reader[10:40:9], every[10:40:9])
    np.testing.assert_array_equal(reader.get_batch_at([0.0, 1.0, 1.99]), every[[0, 30, 59]])
    out = np.zeros((2, 24, 32, 3), np.uint8)
    assert reader.get_batch([5, 6], out=out) is out
    np.testing.assert_array_equal(out, every[5:7])
    keyed = lumora.VideoReader(clip, size=(32, 24), seek="keyframe")
    assert [keyed.key_frame_of(i) for i in (0, 29, 30, 59)] == [0, 0, 30, 30]
    np.testing.assert_array_equal(keyed[45], every[30])


def test_metadata(clip):
    m = lumora.VideoReader(clip, size=(8, 8)).metadata
    assert m == {"frame_count": FRAMES, "frame_count_indexed": True, "average_fps": 30.0,
                 "duration_seconds": 2.0, "width": W, "height": H, "codec": "h264",
                 "pixel_format": "yuv420p", "matrix": "bt601", "range": "limited",
                 "rotation": 0}


def test_errors(clip, tmp_path):
    with pytest.raises(FileNotFoundError):
        lumora.VideoReader(tmp_path / "none.mp4", size=(8, 8))
    (tmp_path / "text.mp4").write_text("no video here\n")
    with pytest.raises(ValueError, match="not a media file"):
        lumora.VideoReader(tmp_path / "text.mp4", size=(8, 8))
    reader = lumora.VideoReader(clip, size=(8, 8))
    with pytest.raises(IndexError, match="frame 60 is outside"):
        reader[60]
    with pytest.raises(IndexError):
        reader.get_batch_at([2.5])
    with pytest.raises(ValueError, match="seek"):
        lumora.VideoReader(clip, size=(8, 8), seek="nearest")


def test_a_forked_child_reads_its_own_frames(clip):
    reader = lumora.VideoReader(clip, size=(16, 16))
    want = reader[33]
    pid = os.fork()
    if pid == 0:
        os._exit(0 if np.array_equal(reader[33], want) else 1)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0


# Another library's FFmpeg log callback that takes the GIL, as PyAV's does
# (torchvision imports it): FFmpeg's frame threads call it as they decode
# ahead, so a reader that waits for them holding the GIL would wait forever.
# The callback is set after a first reader, as an import would replace ours.
GIL_LOGGER = """if True:
    import ctypes, ctypes.util, os, sys, threading
    import lumora
    clip, main = sys.argv[1], threading.get_ident()
    lumora.VideoReader(clip, size=(8, 8))
    avutil = ctypes.CDLL(ctypes.util.find_library("avutil"))
    LOG = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)
    calls = {"threads": 0}
    def log(obj, level, fmt, args):
        calls["threads"] += threading.get_ident() != main
    callback = LOG(log)
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(callback))  # alive to the end, as a module's is
    avutil.av_log_set_callback(callback)
    def read(times):
        for k in range(times):
            keyed = lumora.VideoReader(clip, size=(32, 24), seek="keyframe")
            keyed[45]
            del keyed
            spread = lumora.VideoReader(clip, size=(24, 16), dtype="float32")
            spread.get_batch([0, 20, 39, 59])
            del spread
    read(60)
    # A forked child (a DataLoader worker) inherits the callback.
    pid = os.fork()
    if pid == 0:
        read(20)
        os._exit(0)
    assert os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) == 0
    print(calls["threads"], flush=True)
    # Freed as the interpreter ends, its decoder still decoding ahead.
    left = lumora.VideoReader(clip, size=(16, 16))
    left.get_batch([1, 2])
    """


def test_a_log_callback_that_takes_the_gil_does_not_deadlock_the_reader(clip):
    p = subprocess.Popen([sys.executable, "-c", GIL_LOGGER, str(clip)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)  # the forked child too
        p.communicate()
        pytest.fail("the reader deadlocked with a log callback that takes the GIL")
    assert p.returncode == 0, err
    assert int(out) > 0  # the frame threads did log through it


def test_the_clip_dataset_example_with_workers(clip):
    optional_module("torch")
    import importlib.util
    import pathlib
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "video_clips.py"
    spec = importlib.util.spec_from_file_location("video_clips_example", path)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    for sampling in ("uniform", "random"):
        clips = example.VideoClips([clip, clip, clip], frames=4, size=(24, 16), sampling=sampling)
        got = np.concatenate([b.numpy() for b in example.loader([clip] * 3, workers=2, frames=4,
                                                                 size=(24, 16), sampling=sampling)])
        assert got.shape == (3, 4, 3, 16, 24)
        reader = lumora.VideoReader(clip, size=(24, 16), dtype="float32", mean=example.MEAN,
                                    std=example.STD)
        for i in range(3):
            picked = clips.indices(i, FRAMES)
            assert len(picked) == 4 and all(0 <= k < FRAMES for k in picked)
            np.testing.assert_array_equal(got[i], reader.get_batch(picked))
