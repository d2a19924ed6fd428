"""The README's DataLoader example (examples/python/dataloader.py): four
worker processes, batches equal bit for bit to process on each image, also
after the parent itself processed a frame before forking."""

import importlib.util
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import lumora
from conftest import optional_module

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "dataloader.py"


def test_batches_equal_process_on_each_image(tmp_path, photo, noise):
    optional_module("torch")
    spec = importlib.util.spec_from_file_location("dataloader_example", EXAMPLE)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    images = [photo, noise, photo[::3, ::2], noise[:90], photo[50:300, 100:500]]
    for i, img in enumerate(images):
        lumora.write_image(tmp_path / f"{i}.png", img)
    lumora.process(photo, (32, 32))  # the parent's own call before the workers fork
    batches = [b.numpy() for b in example.loader(tmp_path, batch_size=2)]
    assert [len(b) for b in batches] == [2, 2, 1]
    want = [lumora.process(img, (224, 224), mode="fill", layout="chw", dtype="float32",
                           mean=example.MEAN, std=example.STD) for img in images]
    assert np.array_equal(np.concatenate(batches), np.stack(want))


def test_a_refused_image_is_named_and_no_folder_prints_the_usage(tmp_path, photo):
    optional_module("torch")
    lumora.write_image(tmp_path / "a.png", photo)
    lumora.write_image(tmp_path / "grey.png", photo[..., 0])
    for args in ([], [str(tmp_path / "missing")], [str(tmp_path), "extra"]):
        r = subprocess.run([sys.executable, str(EXAMPLE), *args], capture_output=True, text=True)
        assert r.returncode == 1 and r.stderr.startswith("usage: ") and r.stdout == "", r.stderr
    r = subprocess.run([sys.executable, str(EXAMPLE), str(tmp_path)], capture_output=True,
                       text=True)
    assert r.returncode == 1
    assert f"ValueError: {tmp_path / 'grey.png'}: " in r.stderr, r.stderr  # grey is refused today
