"""lumora.dask.process_videos: each video's .npy against VideoReader's own
batch of the same frames, the failures as entries, the resumption."""

import glob
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import lumora
from conftest import PHOTO, default_sigint, optional_module

optional_module("distributed")
from lumora.dask import process_videos  # noqa: E402

pytestmark = pytest.mark.skipif(not hasattr(lumora._lumora, "VideoReader"),
                                reason="built without the video reader")

FRAMES = 45  # 1.5 s at 30 fps, GOPs of 15


def make_clip(path, shift=0, frames=FRAMES, front_index=False, size="96x64"):
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-i", str(PHOTO), "-vf",
         f"zoompan=z='1+0.004*on':x='on*2+{shift}':y='on':d=1:s={size}:fps=30", "-frames:v",
         str(frames), "-c:v", "libx264", "-preset", "veryfast", "-g", "15", "-bf", "2",
         "-pix_fmt", "yuv420p", *(["-movflags", "+faststart"] if front_index else []),
         str(path)], check=True)
    return str(path)


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("clips")
    return [make_clip(folder / "a.mp4"), make_clip(folder / "b.mp4", shift=7)]


def leftovers(folder):
    return glob.glob(os.path.join(folder, "*.part*"))


@pytest.mark.parametrize("select,options,picked", [
    ({}, {}, list(range(FRAMES))),
    ({"every": 7}, {"dtype": "float32", "mean": 0.5, "std": (0.2, 0.25, 0.3)},
     list(range(0, FRAMES, 7))),
    ({"fps": 4}, {"rotate": 90, "layout": "hwc"}, [0, 7, 15, 22, 30, 37]),
    ({"indices": [40, 3, -1, 3]}, {"mode": "fit", "gamma": 1.3}, [40, 3, FRAMES - 1, 3]),
])
def test_each_video_is_the_readers_batch_of_its_frames(client, clips, tmp_path, select, options,
                                                       picked):
    entries = process_videos(clips, tmp_path, client=client, size=(40, 24), **select, **options)
    assert [e["error"] for e in entries] == [None, None]
    assert [os.path.basename(e["output"]) for e in entries] == ["a.npy", "b.npy"]
    assert [e["frames"] for e in entries] == [len(picked)] * 2
    layout = options.pop("layout", "chw")
    for e in entries:
        want = lumora.VideoReader(e["path"], size=(40, 24), layout=layout,
                                  **options).get_batch(picked)
        got = np.load(e["output"])
        assert got.dtype == want.dtype and got.shape == want.shape
        np.testing.assert_array_equal(got, want)
    assert got.shape[1 if layout == "chw" else 3] == 3


def test_failing_videos_are_entries_and_a_rerun_resumes(client, clips, tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    truncated = folder / "cut.mp4"
    whole = open(make_clip(folder / "whole.mp4", front_index=True), "rb").read()
    truncated.write_bytes(whole[:len(whole) * 2 // 3])  # its index lists every frame
    (folder / "text.mp4").write_text("no video here\n")
    (folder / "empty.mp4").write_bytes(b"")
    paths = [clips[0], str(truncated), str(folder / "text.mp4"), str(folder / "missing.mp4"),
             str(folder / "empty.mp4"), clips[1]]
    out = tmp_path / "out"
    shown = []
    entries = process_videos(paths, out, client=client, size=(32, 32), every=2,
                             progress=lambda done, total, e: shown.append((done, total)))
    assert shown == [(k, 6) for k in range(1, 7)]
    errors = [e["error"] for e in entries]
    assert errors[0] is None and errors[5] is None
    assert "could not be produced" in errors[1], errors[1]
    assert "not a media file" in errors[2]
    assert "missing.mp4" in errors[3]
    assert "empty" in errors[4]
    assert all(entries[i]["output"] is None and entries[i]["frames"] is None for i in range(1, 5))
    assert sorted(os.listdir(out)) == [".lumora-manifest", "a.npy", "b.npy"]

    again = process_videos(paths, out, client=client, size=(32, 32), every=2)
    assert [e["skipped"] for e in again] == [True, False, False, False, False, True]
    assert again[0]["frames"] is None and again[0]["output"] == entries[0]["output"]
    # Other frames or other options make the outputs again.
    for changed in ({"every": 3}, {"every": 2, "gamma": 1.1}, {"every": 2, "seek": "keyframe"}):
        again = process_videos(paths[:1], out, client=client, size=(32, 32), **changed)
        assert again[0]["skipped"] is False and again[0]["error"] is None
    # A frame the video lacks fails that video alone.
    entries = process_videos(clips, tmp_path / "short", client=client, size=(32, 32),
                             indices=[0, FRAMES])
    assert all(f"frame {FRAMES} is outside the video's {FRAMES} frames" in e["error"]
               for e in entries)
    assert os.listdir(tmp_path / "short") == [".lumora-manifest"]
    # An fps far above the video's own rate would list billions of frames first.
    entries = process_videos(clips[:1], tmp_path / "short", client=client, size=(32, 32),
                             fps=1e10)
    assert "fps 1e+10 over the video's 1.500 s picks more than 1000000 frames" in \
        entries[0]["error"]


@pytest.mark.parametrize("kwargs,error,words", [
    ({}, TypeError, "needs size"),
    ({"size": (8, 8), "every": 2, "fps": 1}, ValueError, "at most one of every, fps and indices"),
    ({"size": (8, 8), "every": 0}, ValueError, "every must be 1 to"),
    ({"size": (8, 8), "every": -3}, ValueError, "every must be 1 to"),
    ({"size": (8, 8), "every": True}, TypeError, "every must be an integer"),
    ({"size": (8, 8), "fps": 0}, ValueError, "fps must be a finite number above 0"),
    ({"size": (8, 8), "fps": float("nan")}, ValueError, "fps must be a finite number above 0"),
    ({"size": (8, 8), "fps": "2"}, TypeError, "fps must be a number"),
    ({"size": (8, 8), "indices": []}, ValueError, "indices is empty"),
    ({"size": (8, 8), "indices": "012"}, TypeError, "indices must be a list"),
    ({"size": (8, 8), "indices": [1, 2.5]}, TypeError, "indices must be an integer"),
    ({"size": (8, 8), "indices": [2**70]}, ValueError, "indices must be"),
    ({"size": (8, 8), "ext": "png"}, TypeError, "unknown process options: ext"),
    ({"size": (8, 8), "seek": "nearest"}, ValueError, "seek must be"),
    ({"size": (8, 8), "decode_threads": 0}, ValueError, "decode_threads must be 1 to"),
    ({"size": (8, 8), "apply_rotation": "no"}, TypeError, "apply_rotation must be True or False"),
    ({"size": (8, 8), "dtype": "float64"}, ValueError, "dtype must be"),
    ({"size": (0, 8)}, ValueError, "size must be 1 to 65535"),
    ({"size": (8, 8), "workers": 0}, ValueError, "workers must be 1 to 1024"),
])
def test_bad_arguments_are_refused_at_once(tmp_path, kwargs, error, words):
    start = time.monotonic()
    with pytest.raises(error, match=words):
        process_videos(["a.mp4"], tmp_path / "out", **kwargs)
    assert time.monotonic() - start < 1 and not os.path.exists(tmp_path / "out")


SCRIPT = """
import sys
from lumora.dask import process_videos
if __name__ == "__main__":
    try:
        process_videos(sys.argv[3:], sys.argv[2], workers=int(sys.argv[1]), size=(224, 224),
                       progress=lambda d, t, e: print("done", d, flush=True))
    except KeyboardInterrupt:
        sys.exit(130)
"""


def start_script(tmp_path, workers, out, paths, **kwargs):
    script = tmp_path / "run.py"
    script.write_text(SCRIPT)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(lumora.__file__)))
    err = None
    if "stderr" not in kwargs:  # kept, for the failure's message
        err = kwargs["stderr"] = open(tmp_path / "driver.err", "a")
    try:
        return subprocess.Popen([sys.executable, str(script), str(workers), str(out), *paths],
                                env=env, text=True, start_new_session=True,
                                preexec_fn=default_sigint, **kwargs)
    finally:
        if err is not None:
            err.close()


def said(tmp_path):
    """What the drivers wrote on stderr."""
    return (tmp_path / "driver.err").read_text()


def test_ctrl_c_stops_the_run_keeping_the_videos_done(clips, tmp_path):
    long_clip = make_clip(tmp_path / "long.mp4", frames=300, size="640x360")
    out = tmp_path / "out"
    p = start_script(tmp_path, 2, out, [clips[0]] + [long_clip] * 6, stdout=subprocess.PIPE)
    assert p.stdout.readline().startswith("done 1"), said(tmp_path)
    os.killpg(p.pid, signal.SIGINT)  # as a terminal does: to the workers too
    p.communicate(timeout=120)
    assert p.returncode == 130, said(tmp_path)
    assert not leftovers(out)
    made = sorted(n for n in os.listdir(out) if n.endswith(".npy"))
    assert "a.npy" in made and len(made) < 7
    for name in made:
        assert np.load(out / name, mmap_mode="r").shape[0] in (FRAMES, 300)
    again = start_script(tmp_path, 2, out, [clips[0]] + [long_clip] * 6, stdout=subprocess.PIPE)
    log, _ = again.communicate(timeout=300)
    assert again.returncode == 0 and log.count("done") == 7, log + said(tmp_path)


def test_a_driver_killed_mid_run_leaves_no_output_and_the_rerun_completes(clips, tmp_path):
    long_clip = make_clip(tmp_path / "long.mp4", frames=300, size="640x360")
    out = tmp_path / "out"
    p = start_script(tmp_path, 1, out, [clips[0], long_clip], stdout=subprocess.PIPE)
    # The short clip; the long one is running.
    assert p.stdout.readline().startswith("done 1"), said(tmp_path)
    os.killpg(p.pid, signal.SIGKILL)
    p.wait()
    assert not os.path.exists(out / "long.npy")
    r = start_script(tmp_path, 1, out, [clips[0], long_clip], stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE)
    _, err = r.communicate(timeout=300)
    assert r.returncode == 0, err
    assert np.load(out / "long.npy", mmap_mode="r").shape == (300, 3, 224, 224)
    assert not leftovers(out)
