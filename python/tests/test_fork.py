"""A process forked after the package has run frames must run its own:
the parent's pool thread does not exist in the child."""

import multiprocessing

import numpy as np
import pytest

import lumora
from lumora.transforms import Process
from conftest import optional_module

RGB = np.random.default_rng(3).integers(0, 256, (60, 80, 3), dtype=np.uint8)
SIZE = (32, 24)
WANT = lumora.process(RGB, SIZE)  # also runs a frame in the parent before any fork
PROCESSOR = lumora.Processor()
TRANSFORM = Process(SIZE, layout="hwc")
CALLS = {
    "process": lambda: lumora.process(RGB, SIZE),
    "Processor": lambda: PROCESSOR.process(RGB, SIZE),
    "transforms.Process": lambda: TRANSFORM(RGB),
    "process_batch": lambda: lumora.process_batch([RGB, RGB], SIZE, layout="hwc", threads=2)[1],
}


def _call(name):
    return CALLS[name]()


@pytest.mark.parametrize("name", CALLS)
def test_multiprocessing_fork_children_run_frames(name):
    assert np.array_equal(_call(name), WANT)  # the parent's own pipeline exists
    with multiprocessing.get_context("fork").Pool(2) as pool:
        results = pool.map_async(_call, [name] * 4).get(timeout=60)
    assert all(np.array_equal(r, WANT) for r in results)
    assert np.array_equal(_call(name), WANT)  # and the parent's still works


class _Frames:
    def __len__(self):
        return 4

    def __getitem__(self, i):
        return TRANSFORM(RGB)


def test_dataloader_fork_workers():
    torch_data = optional_module("torch.utils.data")
    TRANSFORM(RGB)
    loader = torch_data.DataLoader(_Frames(), batch_size=2, num_workers=2, timeout=60,
                                   multiprocessing_context="fork")
    batches = [b.numpy() for b in loader]
    assert len(batches) == 2
    assert all(np.array_equal(frame, WANT) for b in batches for frame in b)
