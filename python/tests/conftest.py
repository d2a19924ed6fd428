import importlib
import os
import pathlib
import signal
import subprocess

import numpy as np
import pytest

import lumora

REPO = pathlib.Path(__file__).resolve().parents[2]
PHOTO = REPO / "data" / "garden_960x600.png"


def optional_module(name):
    """Imports a module that only some tests need (torch, torchvision, PIL, dask's
    distributed): where it is missing the test skips, but in CI (CI=true), whose
    ./dev test installs them all, a missing one fails the test."""
    if os.environ.get("CI") == "true":
        return importlib.import_module(name)
    return pytest.importorskip(name, reason=f"{name} is not installed")


def default_sigint():
    """A preexec_fn for children that are sent Ctrl-C: a shell starts background
    jobs with SIGINT ignored and Python keeps an inherited SIG_IGN, so the child
    gets the default a user at a terminal has."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def tool_path():
    """The lumora program of the same build: LUMORA_TOOL, else beside build/python."""
    env = os.environ.get("LUMORA_TOOL")
    if env:
        return pathlib.Path(env)
    return pathlib.Path(lumora.__file__).resolve().parents[2] / "tools" / "lumora"


@pytest.fixture(scope="session")
def tool():
    path = tool_path()
    if not path.exists():
        pytest.skip(f"the lumora program is not at {path} (set LUMORA_TOOL)")

    def run(*args):
        r = subprocess.run([str(path), *map(str, args)], capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr
        return r

    return run


@pytest.fixture(scope="module")
def client():
    """A local dask.distributed cluster of two worker processes."""
    distributed = optional_module("distributed")
    # Port 8787 stays free for the runs the tests start.
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None,
                                       scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


@pytest.fixture(scope="session")
def photo():
    return lumora.read_image(PHOTO)


@pytest.fixture(scope="session")
def noise():
    """A deterministic RGB test image with every byte value."""
    return np.random.default_rng(7).integers(0, 256, (150, 200, 3), dtype=np.uint8)
