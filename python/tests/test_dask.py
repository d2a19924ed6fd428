import os
import shutil
import signal

import numpy as np
import pytest

import lumora

distributed = pytest.importorskip("distributed")
from lumora.dask import process_files  # noqa: E402

from conftest import PHOTO  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def make_inputs(folder, count):
    """count copies of the photograph, every second in a subfolder under the
    same stem, cropped differently so each output differs."""
    photo = lumora.read_image(PHOTO)
    paths = []
    for i in range(count):
        sub = folder / (f"d{i // 2}" if i % 2 else ".")
        sub.mkdir(exist_ok=True)
        path = sub / f"p{i // 2}.png"
        lumora.write_image(path, photo[i:, 2 * i:])
        paths.append(str(path))
    return paths


def test_outputs_match_lumora_batch_and_a_second_run_skips_them(client, tool, tmp_path):
    paths = make_inputs(tmp_path / "in", 6)
    bad = tmp_path / "in" / "broken.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\n broken")
    paths.insert(3, str(bad))
    options = {"size": (224, 160), "rotate": 90, "gamma": 1.2}
    entries = process_files(paths, tmp_path / "out", client=client, **options)
    assert [e["path"] for e in entries] == paths
    assert entries[3]["output"] is None and "broken.png" not in entries[3]["error"]
    assert all(e["error"] is None for i, e in enumerate(entries) if i != 3)

    r = tool_batch(tool, paths, tmp_path / "tool", "--size", "224x160", "--rotate", "90", "--gamma", "1.2")
    outputs = sorted(n for n in os.listdir(tmp_path / "tool") if not n.startswith("."))  # not the records
    assert sorted(n for n in os.listdir(tmp_path / "out") if not n.startswith(".")) == outputs, r
    for name in outputs:
        assert (tmp_path / "out" / name).read_bytes() == (tmp_path / "tool" / name).read_bytes()
    assert [os.path.basename(e["output"]) for e in entries if e["output"]] == \
        ["p0.png", "p0_2.png", "p1.png", "p1_2.png", "p2.png", "p2_2.png"]

    again = process_files(paths, tmp_path / "out", client=client, **options)
    assert [e["skipped"] for e in again] == [True, True, True, False, True, True, True]


def tool_batch(tool, paths, out_dir, *args):
    import subprocess
    from conftest import tool_path

    return subprocess.run([str(tool_path()), "batch", *paths, "--out-dir", str(out_dir), *args],
                          capture_output=True, text=True)


def test_a_worker_killed_mid_batch_loses_nothing(client, tmp_path):
    paths = make_inputs(tmp_path / "in", 12)
    pids = client.run(os.getpid)
    killed = []

    def kill_a_busy_worker(done, total, entry):
        if killed:
            return
        busy = [w for w, keys in client.processing().items() if keys]
        if busy:
            os.kill(pids[busy[0]], signal.SIGKILL)
            killed.append(busy[0])

    entries = process_files(paths, tmp_path / "out", client=client, size=(300, 200),
                            progress=kill_a_busy_worker)
    assert killed, "no worker was busy after the first file"
    assert all(e["error"] is None for e in entries)
    names = sorted(os.listdir(tmp_path / "out"))
    assert names == sorted(os.path.basename(e["output"]) for e in entries)
    for e in entries:
        want = lumora.process(lumora.read_image(e["path"]), (300, 200))
        assert np.array_equal(lumora.read_image(e["output"]), want)


def test_bad_arguments_are_refused_before_any_task(tmp_path):
    with pytest.raises(ValueError, match="ext"):
        process_files(["a.png"], tmp_path, ext="gif")
    with pytest.raises(TypeError, match="unknown process options: layout"):
        process_files(["a.png"], tmp_path, layout="chw")
    with pytest.raises(ValueError, match="gamma"):
        process_files(["a.png"], tmp_path, gamma=-1.0)


def test_command_line(tmp_path):
    import subprocess
    import sys

    paths = make_inputs(tmp_path / "in", 2)
    shutil.copy(paths[0], tmp_path / "in" / "x.png")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(lumora.__file__)))
    r = subprocess.run([sys.executable, "-m", "lumora.dask", *paths, str(tmp_path / "missing.png"),
                        "--out-dir", str(tmp_path / "out"), "--workers", "1", "--size", "64x48"],
                       capture_output=True, text=True, env=env)
    assert r.returncode == 2, r.stderr
    assert "missing.png: cannot open for reading: No such file or directory (skipped)" in r.stderr
    assert "2 processed, 1 failed" in r.stdout
    assert sorted(os.listdir(tmp_path / "out")) == ["p0.png", "p0_2.png"]
