import pickle
import subprocess
import sys

import numpy as np
import pytest

import lumora
from lumora.transforms import Process
from conftest import optional_module


def test_matches_process_and_survives_pickling(photo):
    t = Process((224, 160), rotate=90, gamma=1.2, layout="chw")
    want = lumora.process(photo, (224, 160), rotate=90, gamma=1.2, layout="chw")
    assert np.array_equal(t(photo), want)
    copy = pickle.loads(pickle.dumps(t))
    assert np.array_equal(copy(photo), want)
    assert repr(copy) == repr(t)
    assert np.array_equal(Process((224, 160), rotate=90, gamma=1.2, layout="hwc")(photo),
                          want.transpose(1, 2, 0))


def test_takes_pil_images(photo):
    Image = optional_module("PIL.Image")
    t = Process((100, 80))
    want = t(photo)
    assert np.array_equal(t(Image.fromarray(photo)), want)
    rgba = Image.fromarray(np.dstack([photo, np.full(photo.shape[:2], 9, np.uint8)]))
    assert np.array_equal(t(rgba), want)


def test_bad_settings_are_refused_at_construction():
    with pytest.raises(ValueError, match="layout"):
        Process((10, 10), layout="nhwc")
    with pytest.raises(ValueError, match="0 to 255"):
        Process((10, 10), wb=((0, 0, 300, 7),) * 3)


def test_needs_no_torch():
    code = "import sys, lumora.transforms; assert 'torch' not in sys.modules"
    subprocess.run([sys.executable, "-c", code], check=True)


def test_repr_names_every_setting_and_call_has_a_docstring():
    t = Process((64, 48), rotate=90, wb=[[1, 2, 130, 7]] * 3, gamma=1.2, mode="fit", pad="zero",
                edge="compliant", dtype=np.float16, mean=0.5, std=(0.2, 0.3, 0.4), channels="bgr")
    assert repr(t) == ("Process(size=(64, 48), rotate=90, layout='chw', layout_in='hwc', "
                       "mode='fit', pad='zero', wb=((1, 2, 130, 7), (1, 2, 130, 7), "
                       "(1, 2, 130, 7)), gamma=1.2, lut=None, edge='compliant', dtype='float16', "
                       "mean=(0.5, 0.5, 0.5), std=(0.2, 0.3, 0.4), qscale=None, zero_point=None, "
                       "channels='bgr', to_tensor=False)")
    assert "lut=<table>" in repr(Process((8, 8), lut=np.arange(256)))
    assert "PIL" in Process.__call__.__doc__


def test_edge_reaches_the_processor(photo):
    for edge in ("extend", "compliant"):
        assert np.array_equal(Process((100, 80), edge=edge, layout="hwc")(photo),
                              lumora.process(photo, (100, 80), edge=edge))
