import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pytest

import lumora

from conftest import PHOTO, default_sigint, optional_module

optional_module("distributed")
from lumora.dask import process_files  # noqa: E402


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
    assert outputs_in(tmp_path / "out") == outputs_in(tmp_path / "tool"), r
    for name in os.listdir(tmp_path / "tool"):
        assert (tmp_path / "out" / name).read_bytes() == (tmp_path / "tool" / name).read_bytes()
    assert [os.path.basename(e["output"]) for e in entries if e["output"]] == \
        ["p0.png", "p0_2.png", "p1.png", "p1_2.png", "p2.png", "p2_2.png"]

    again = process_files(paths, tmp_path / "out", client=client, **options)
    assert [e["skipped"] for e in again] == [True, True, True, False, True, True, True]
    # One manifest for both: the tool resumes the dask batch's folder and the reverse.
    r = tool_batch(tool, paths, tmp_path / "out", "--size", "224x160", "--rotate", "90", "--gamma", "1.2")
    assert "0 processed, 1 failed, 6 done before" in r.stdout, r
    again = process_files(paths, tmp_path / "tool", client=client, **options)
    assert [e["skipped"] for e in again] == [True, True, True, False, True, True, True]


def outputs_in(folder):
    return sorted(n for n in os.listdir(folder) if n != ".lumora-manifest")


def test_a_rerun_remakes_outputs_made_with_other_options(client, tmp_path):
    paths = make_inputs(tmp_path / "in", 3)
    out = tmp_path / "out"

    def run(size, **kwargs):
        entries = process_files(paths, out, client=client, size=size, **kwargs)
        assert all(e["error"] is None for e in entries)
        assert all(lumora.read_image(e["output"]).shape == (size[1], size[0], 3) for e in entries)
        return [e["skipped"] for e in entries]

    assert run((64, 48)) == [False] * 3
    assert run((64, 48)) == [True] * 3
    assert run((32, 24)) == [False] * 3
    assert run((32, 24), edge="compliant") == [False] * 3
    assert run((32, 24), edge="compliant") == [True] * 3
    assert run((32, 24), edge="compliant", overwrite=True) == [False] * 3


def tool_batch(tool, paths, out_dir, *args):
    from conftest import tool_path

    return subprocess.run([str(tool_path()), "batch", *paths, "--out-dir", str(out_dir), *args],
                          capture_output=True, text=True)


def test_a_worker_killed_mid_batch_loses_nothing(client, tmp_path):
    paths = make_inputs(tmp_path / "in", 12)
    out = tmp_path / "out"
    marker = str(tmp_path / "killed")
    from distributed.diagnostics.plugin import WorkerPlugin

    class KillOnceMidBatch(WorkerPlugin):
        """Kills its worker as a file's task starts once an output exists:
        once in all, whatever the timing (the marker is taken atomically)."""

        def transition(self, key, start, finish, **kwargs):
            if finish != "executing" or not key.startswith("process_file-"):
                return
            if not glob.glob(str(out / "*.png")):
                return
            try:
                os.close(os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
            except FileExistsError:
                return
            os.kill(os.getpid(), signal.SIGKILL)

    client.register_worker_plugin(KillOnceMidBatch(), name="kill-once")
    try:
        entries = process_files(paths, out, client=client, size=(300, 200))
    finally:
        client.unregister_worker_plugin("kill-once")
    assert os.path.exists(marker), "no worker was killed"
    assert all(e["error"] is None for e in entries)
    names = outputs_in(out)
    assert names == sorted(os.path.basename(e["output"]) for e in entries)
    for e in entries:
        want = lumora.process(lumora.read_image(e["path"]), (300, 200))
        assert np.array_equal(lumora.read_image(e["output"]), want)


@pytest.mark.parametrize("kwargs,error,words", [
    ({"ext": "gif"}, ValueError, "ext"),
    ({"layout": "chw"}, TypeError, "unknown process options: layout"),
    ({"gamma": -1.0}, ValueError, "gamma must be a finite number above 0"),
    ({"gamma": 0}, ValueError, "gamma must be a finite number above 0"),
    ({"workers": -3}, ValueError, "workers must be 1 to 1024, got -3"),
    ({"workers": 0}, ValueError, "workers must be 1 to 1024, got 0"),
    ({"workers": True}, TypeError, "workers must be an integer"),
    ({"workers": 2, "client": object()}, ValueError, "a client brings its own"),
    ({"rotate": 45}, ValueError, "rotate must be 0, 90, 180 or 270"),
    ({"wb": ((0, 0, 128, 8),) * 3}, ValueError, "wb shift of R must be 0 to 7"),
    ({"edge": "zero"}, ValueError, "edge must be one of"),
    ({"size": (2**31, 8)}, ValueError, "size must be 1 to 65535 per side"),
])
def test_bad_arguments_are_refused_at_once(tmp_path, kwargs, error, words):
    start = time.monotonic()
    with pytest.raises(error, match=words):
        process_files(["a.png"], tmp_path / "out", **kwargs)
    assert time.monotonic() - start < 1 and not os.path.exists(tmp_path / "out")


ENV = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(lumora.__file__)))


def command(*args):
    return [sys.executable, "-m", "lumora.dask", *map(str, args)]


def test_command_line(tmp_path):
    paths = make_inputs(tmp_path / "in", 2)
    shutil.copy(paths[0], tmp_path / "in" / "x.png")
    lut = tmp_path / "lut.txt"
    lut.write_text(" ".join(str(255 - v) for v in range(256)))
    r = subprocess.run(command(*paths, tmp_path / "missing.png", "--out-dir", tmp_path / "out",
                               "--workers", "1", "--size", "64x48", "--lut", lut, "--edge",
                               "compliant"), capture_output=True, text=True, env=ENV)
    assert r.returncode == 2, r.stderr
    assert "missing.png: cannot open for reading: No such file or directory (skipped)" in r.stderr
    assert "2 processed, 1 failed" in r.stdout
    # A rerun makes nothing: what was done before is not counted as processed.
    again = subprocess.run(command(*paths, "--out-dir", tmp_path / "out", "--workers", "1",
                                   "--size", "64x48", "--lut", lut, "--edge", "compliant"),
                           capture_output=True, text=True, env=ENV)
    assert "0 processed, 0 failed, 2 done before with these options" in again.stdout, again.stdout
    assert outputs_in(tmp_path / "out") == ["p0.png", "p0_2.png"]
    want = lumora.process(lumora.read_image(paths[0]), (64, 48), lut=255 - np.arange(256),
                          edge="compliant")
    assert np.array_equal(lumora.read_image(tmp_path / "out" / "p0.png"), want)
    assert "JPEG" in subprocess.run(command("--help"), capture_output=True, text=True,
                                    env=ENV).stdout


def test_a_run_beside_another_program_on_port_8787_prints_nothing_of_it(tmp_path):
    paths = make_inputs(tmp_path / "in", 2)
    with socket.socket() as held:  # dask's usual HTTP port, held here unless held already
        held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            held.bind(("0.0.0.0", 8787))
            held.listen()
        except OSError:
            pass
        r = subprocess.run(command(*paths, "--out-dir", tmp_path / "out", "--workers", "1"),
                           capture_output=True, text=True, env=ENV, timeout=120)
    assert r.returncode == 0 and "2 processed, 0 failed" in r.stdout, r.stdout + r.stderr
    assert [line.rsplit(": ", 1)[1] for line in r.stderr.splitlines()] == ["done"] * 2, r.stderr


@pytest.mark.parametrize("args,words", [
    (["--workers", "-3"], "--workers: expected a whole number of at least 1, got '-3'"),
    (["--workers", "0"], "--workers"),
    (["--rotate", "-90"], "--rotate: invalid choice"),
    (["--wb-r", "0,0,128,8"], "wb shift of R must be 0 to 7, got 8"),
    (["--gamma", "0"], "gamma must be a finite number above 0"),
    (["--gamma", "nan"], "gamma must be a finite number above 0"),
    (["--size", "99999999999x1"], "size must be 1 to 65535 per side"),
    (["--lut", "missing.lut"], "missing.lut"),
    (["--scheduler", "tcp://127.0.0.1:1"], "cannot reach the scheduler at tcp://127.0.0.1:1"),
    (["--scheduler", "nonsense://x"], "cannot reach the scheduler"),
    (["--bogus"], "unrecognized arguments: --bogus"),
    (["--out-dir", PHOTO], f"{PHOTO}: Not a directory"),
])
def test_command_line_errors_are_one_line_exit_1_and_quick(tmp_path, args, words):
    start = time.monotonic()
    r = subprocess.run(command(PHOTO, "--out-dir", tmp_path / "out", *args), capture_output=True,
                       text=True, env=ENV, cwd=tmp_path, timeout=60)
    assert r.returncode == 1 and len(r.stderr.splitlines()) == 1, r.stderr
    assert r.stderr.startswith("lumora: ") and words in r.stderr, r.stderr
    assert time.monotonic() - start < 15


def test_ctrl_c_stops_the_batch_with_one_line(tmp_path):
    paths = make_inputs(tmp_path / "in", 2) * 15
    # A terminal's Ctrl-C reaches the whole process group, workers included.
    p = subprocess.Popen(command(*paths, "--out-dir", tmp_path / "out", "--workers", "2",
                                 "--size", "640x400", "--overwrite"), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, env=ENV, start_new_session=True,
                         preexec_fn=default_sigint)
    seen = []
    while not seen or "done" not in seen[-1]:  # until the first file is done
        seen.append(p.stderr.readline())
        assert seen[-1], "".join(seen) + p.stdout.read()
    os.killpg(p.pid, signal.SIGINT)
    _, err = p.communicate(timeout=60)
    assert p.returncode == 130, err
    assert [line for line in err.splitlines() if "done" not in line] == ["", "lumora: interrupted"]
    assert not glob.glob(str(tmp_path / "out" / "*.part*"))


def test_the_tool_and_the_dask_batch_resume_each_others_folders(client, tool, tmp_path):
    paths = make_inputs(tmp_path / "in", 2)
    out = tmp_path / "out"
    process_files(paths, out, client=client, size=(64, 48), gamma=1.2, rotate=90)
    r = tool_batch(tool, paths, out, "--size", "64x48", "--gamma", "1.2", "--rotate", "90")
    assert r.returncode == 0 and "0 processed, 0 failed, 2 done before" in r.stdout, r.stdout
    tool_batch(tool, paths, out, "--size", "32x24", "--edge", "compliant")
    again = process_files(paths, out, client=client, size=(32, 24), edge="compliant")
    assert [e["skipped"] for e in again] == [True, True]


def _children(pid):
    """The processes pid started (the local cluster's workers, among others)."""
    kids = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                kids += f.read().split()
        except OSError:
            pass
    return kids


def _group_is_gone(pgid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            os.killpg(pgid, 0)
        except ProcessLookupError:
            return True
        time.sleep(0.05)
    return False


def test_ctrl_c_while_the_cluster_starts_stops_it_and_leaves_nothing(tmp_path):
    paths = make_inputs(tmp_path / "in", 2) * 20
    p = subprocess.Popen(command(*paths, "--out-dir", tmp_path / "out", "--workers", "6",
                                 "--size", "640x400"), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, env=ENV, start_new_session=True,
                         preexec_fn=default_sigint)
    # The first worker process marks the start: the cluster is not up before all six are.
    while not _children(p.pid):
        assert p.poll() is None, p.communicate()
        time.sleep(0.005)
    os.killpg(p.pid, signal.SIGINT)
    sent = time.monotonic()
    out, err = p.communicate(timeout=60)
    assert p.returncode == 130, out + err
    assert err.splitlines()[-1] == "lumora: interrupted" and "Traceback" not in err, err
    assert time.monotonic() - sent < 20
    assert _group_is_gone(p.pid, 5), "processes of the run outlived it"
    assert outputs_in(tmp_path / "out") == []
    # The folder is free again.
    with lumora.dask._manifest.OutputFolder(tmp_path / "out"):
        pass


def test_kill_9_mid_run_keeps_the_record_of_every_finished_output(tmp_path):
    paths = make_inputs(tmp_path / "in", 4) * 8
    out = tmp_path / "out"
    args = ["--out-dir", out, "--workers", "2", "--size", "640x400", "--gamma", "1.3"]
    p = subprocess.Popen(command(*paths, *args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, env=ENV, start_new_session=True)
    finished = []
    while len(finished) < 6:
        line = p.stderr.readline()
        assert line, p.communicate()
        if line.endswith(": done\n"):
            finished.append(line.split(" -> ")[1].rsplit(":", 1)[0])
    os.killpg(p.pid, signal.SIGKILL)
    p.communicate()
    # Every output reported done was recorded before it was reported.
    recorded = lumora.dask._manifest.load(out)
    assert {os.path.basename(f) for f in finished} <= set(recorded), (finished, recorded)
    again = subprocess.run(command(*paths, *args), capture_output=True, text=True, env=ENV)
    assert again.returncode == 0 and " done before" in again.stdout, again.stdout + again.stderr
    skipped = int(again.stdout.split(" done before")[0].rsplit(", ", 1)[1])
    assert skipped >= len(finished), again.stdout
    assert not glob.glob(str(out / "*.part*")), os.listdir(out)
    assert len(outputs_in(out)) == len(paths), os.listdir(out)
    outputs = lumora._lumora.batch_output_paths(paths, str(out), "png")
    for path, output in zip(paths, outputs):
        want = lumora.process(lumora.read_image(path), (640, 400), gamma=1.3)
        assert np.array_equal(lumora.read_image(output), want), output


def test_a_second_batch_into_a_held_folder_is_refused_and_writes_nothing(client, tmp_path):
    paths = make_inputs(tmp_path / "in", 2)
    out = tmp_path / "out"
    out.mkdir()
    with lumora.dask._manifest.OutputFolder(out):
        before = sorted(os.listdir(out))
        with pytest.raises(BlockingIOError, match="another lumora batch is writing"):
            process_files(paths, out, client=client, size=(64, 48))
        r = tool_batch(None, paths, out, "--size", "64x48")
        assert r.returncode == 2 and "another lumora batch" in r.stderr, r.stderr
        r = subprocess.run(command(*paths, "--out-dir", out, "--workers", "1"),
                           capture_output=True, text=True, env=ENV)
        assert r.returncode == 2 and "another lumora batch" in r.stderr, r.stderr
        assert sorted(os.listdir(out)) == before
    # Released with the hold: the next run goes ahead.
    assert all(e["error"] is None for e in process_files(paths, out, client=client, size=(64, 48)))
