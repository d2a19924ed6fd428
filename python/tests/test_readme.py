"""Every code block of README.md runs, so that a snippet cannot go stale:
Python, the tool's and GStreamer's command lines, the C++ example (compiled
against the build tree) and the demo's printed output. The blocks that
build, install or test the whole project are named below with the reason
each is not run here. The Python blocks of the Python reference run too, in
order, as one script."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import lumora

from conftest import REPO, tool_path

BUILD = pathlib.Path(lumora.__file__).resolve().parents[2]

# First line of a block -> why this suite does not run it.
NOT_RUN = {
    "./dev run": "builds and runs the whole project (./dev itself)",
    "cmake -S . -B build": "configures, builds and installs the project into /usr/local",
    "find_package(lumora_postproc": "a fragment of a user's CMakeLists.txt (./dev install-check)",
    "g++ -std=c++20 my_app.cpp": "needs the installed package (./dev install-check)",
}


def fenced(page):
    """(language, code, line) of each fenced block of the page."""
    text = page.read_text()
    for m in re.finditer(r"^```(\w*)\n(.*?)^```", text, re.MULTILINE | re.DOTALL):
        yield m.group(1), m.group(2), text[:m.start()].count("\n") + 1


def blocks():
    for language, code, line in fenced(REPO / "README.md"):
        yield pytest.param(language, code, id=f"line{line}")


@pytest.fixture
def folder(tmp_path, photo):
    """A working folder as the README's reader has it: data/, build/, some
    photos and a camera frame."""
    (tmp_path / "data").symlink_to(REPO / "data")
    (tmp_path / "build").symlink_to(BUILD)
    (tmp_path / "photos").mkdir()
    for i in range(3):
        lumora.write_image(tmp_path / "photos" / f"p{i}.jpg", photo[i * 40:, i * 60:])
    (tmp_path / "camera.nv12").write_bytes(
        np.random.default_rng(5).integers(0, 256, 1920 * 1080 * 3 // 2, np.uint8).tobytes())
    return tmp_path


def run(args, cwd, **kwargs):
    r = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=120, **kwargs)
    assert r.returncode == 0, f"{args}:\n{r.stdout}{r.stderr}"
    return r


def run_python(code, cwd):
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    run([sys.executable, "-c", code], cwd, env=env)


def run_shell(code, cwd):
    if "gst-launch-1.0" in code:
        if shutil.which("gst-launch-1.0") is None or not (BUILD / "gst").is_dir():
            pytest.skip("GStreamer or the element is not built here")
    tool = tool_path()
    if not tool.exists():
        pytest.skip(f"the lumora program is not at {tool}")
    env = dict(os.environ, PATH=f"{tool.parent}{os.pathsep}{os.environ['PATH']}")
    run(["bash", "-e", "-c", code], cwd, env=env)


def run_cpp(code, cwd):
    compiler = shutil.which("g++")
    library = BUILD / "liblumora_postproc.a"
    if compiler is None or not library.exists():
        pytest.skip("no g++ or no static library in the build tree")
    (cwd / "main.cpp").write_text(code)
    run([compiler, "-std=c++20", "-O1", f"-I{BUILD / 'include'}", "main.cpp", str(library),
         "-pthread", "-o", "main"], cwd)
    run([str(cwd / "main")], cwd)


def check_demo_output(text, cwd):
    """The printed block is what `./dev run` (the demo, in the source tree) prints, times aside."""
    tool = tool_path()
    if not tool.exists():
        pytest.skip(f"the lumora program is not at {tool}")
    printed = run([str(tool), "demo", "--out-dir", str(cwd / "out")], REPO).stdout

    def words(t):
        return re.sub(r"\d+\.\d+ ms", "ms", t.replace(str(cwd) + "/", "")).split()

    assert words(printed) == words(text)


RUNNERS = {"python": run_python, "sh": run_shell, "cpp": run_cpp, "": check_demo_output}


@pytest.mark.parametrize("language,code", list(blocks()))
def test_readme_block_runs(language, code, folder):
    reason = next((why for start, why in NOT_RUN.items() if code.startswith(start)), None)
    if reason is not None:
        pytest.skip(f"not run here: {reason}")
    assert language in RUNNERS, f"a README block in {language!r}: teach this test to run it"
    RUNNERS[language](code, folder)


def test_the_python_reference_runs_as_one_script(folder):
    page = REPO / "docs" / "reference" / "python.md"
    run_python("".join(code for language, code, _ in fenced(page) if language == "python"), folder)
