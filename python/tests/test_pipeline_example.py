"""examples/pipeline, the C++ program, against lumora.process on the same
frame: the letterboxed float32 tensor's bytes are the package's."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

import lumora


def example_path():
    """The example of the same build: LUMORA_PIPELINE_EXAMPLE, else in build/tests."""
    env = os.environ.get("LUMORA_PIPELINE_EXAMPLE")
    if env:
        return pathlib.Path(env)
    return pathlib.Path(lumora.__file__).resolve().parents[2] / "tests" / "pipeline_example"


def example_frame():
    """The program's frame: 1920x1080 RGB888 rows 6144 bytes apart, sample
    (x * 7 + y * 3 + c * 50) % 256, the padding 0xEE."""
    rows = np.full((1080, 2048, 3), 0xEE, dtype=np.uint8)
    y, x, c = np.ogrid[:1080, :1920, :3]
    rows[:, :1920, :] = (x * 7 + y * 3 + c * 50) % 256
    frame = rows[:, :1920, :]
    assert frame.strides[0] == 6144
    return frame


def test_the_example_writes_the_tensor_of_lumora_process(tmp_path):
    path = example_path()
    if not path.exists():
        pytest.skip(f"the pipeline example is not at {path} (set LUMORA_PIPELINE_EXAMPLE)")
    out = tmp_path / "tensor.f32"
    r = subprocess.run([str(path), str(out)], capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    written = np.fromfile(out, dtype=np.float32).reshape(3, 640, 640)
    expected = lumora.process(example_frame(), (640, 640), mode="fit", pad="gray", edge="extend",
                              layout="chw", dtype="float32", mean=(0.485, 0.456, 0.406),
                              std=(0.229, 0.224, 0.225))
    assert expected.dtype == np.float32 and expected.shape == (3, 640, 640)
    assert written.tobytes() == expected.tobytes()
    # The letterbox: gray rows above and below the 640x360 picture.
    assert np.all(written[:, :140, :] == written[:, 0:1, 0:1])
    assert not np.all(written[:, 140:500, :] == written[:, 0:1, 0:1])
