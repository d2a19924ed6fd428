"""The package as a user meets it: what `import lumora` brings, settings
that cannot be changed behind the processor's back, the layout rule, and
the type information the wheel carries."""

import pathlib
import subprocess
import sys

import numpy as np
import pytest

import lumora
from lumora.transforms import Process
from conftest import optional_module

RGB = np.random.default_rng(3).integers(0, 256, (40, 60, 3), dtype=np.uint8)


def test_import_lumora_brings_the_public_names_and_transforms_only():
    code = "import lumora; print(' '.join(n for n in dir(lumora) if not n.startswith('_')))"
    names = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                           text=True).stdout.split()
    assert sorted(names) == sorted(lumora.__all__ + ["transforms"])


SETTINGS = [
    (lambda: lumora.Processor(gamma=1.2), {"gamma": 3, "wb": None, "lut": None, "edge": "zero"}),
    (lambda: Process((32, 24)), {"size": (8, 8), "rotate": 45, "gamma": 3, "dtype": "float32",
                                 "layout": "hwc", "mean": 0.5, "std": 2, "to_tensor": True}),
]


@pytest.mark.parametrize("make,changes", SETTINGS)
def test_a_setting_assigned_after_construction_is_refused(make, changes):
    obj = make()
    before = obj(RGB) if callable(obj) else obj.process(RGB)
    for name, value in changes.items():
        with pytest.raises(AttributeError, match=f"{name} is fixed"):
            setattr(obj, name, value)
    with pytest.raises(AttributeError, match="no setting 'gama'"):
        obj.gama = 3
    after = obj(RGB) if callable(obj) else obj.process(RGB)
    assert np.array_equal(before, after)


def test_settings_read_back_as_they_are_in_effect():
    p = lumora.Processor(wb=[[0, 4, 140, 7]] * 3, lut=np.arange(256)[::-1])
    assert p.wb == ((0, 4, 140, 7),) * 3 and p.gamma is None and p.edge == "extend"
    assert p.lut.shape == (3, 256) and (p.lut[:, 0] == 255).all()
    with pytest.raises(ValueError, match="read-only"):
        p.lut[0, 0] = 1  # the table in effect is the processor's copy
    assert repr(p) == ("Processor(wb=((0, 4, 140, 7), (0, 4, 140, 7), (0, 4, 140, 7)), "
                       "gamma=None, lut=<table>, edge='extend')")
    t = Process((32, 24), dtype="int8", qscale=0.02, zero_point=np.int64(-3))
    assert (t.layout, t.dtype, t.qscale, t.zero_point, t.mean) == ("chw", "int8", 0.02, -3, None)


TENSOR = {"dtype": "float32"}


# CHW for tensors (a dtype other than uint8, or a torch result), HWC for images.
@pytest.mark.parametrize("call", [
    lambda **k: lumora.process(RGB, (16, 12), **k),
    lambda **k: lumora.Processor().process(RGB, (16, 12), **k),
    lambda **k: lumora.process_batch([RGB, RGB], (16, 12), **k)[1],
    lambda **k: lumora.process_yuv(np.full((12, 16), 90, np.uint8), np.full((6, 16), 128, np.uint8),
                                   size=(16, 12), **k),
    lambda **k: Process((16, 12), **k)(RGB),
], ids=["process", "Processor.process", "process_batch", "process_yuv", "transforms.Process"])
@pytest.mark.parametrize("kwargs,shape", [
    ({}, (12, 16, 3)),
    ({"channels": "bgr"}, (12, 16, 3)),
    ({"dtype": "float32"}, (3, 12, 16)),
    ({"dtype": "float16", "mean": 0.5}, (3, 12, 16)),
    ({"dtype": "int8", "qscale": 0.01}, (3, 12, 16)),
    ({"dtype": "float32", "layout": "hwc"}, (12, 16, 3)),
    ({"layout": "chw"}, (3, 12, 16)),
])
def test_the_default_layout_is_chw_for_tensors_and_hwc_for_images(call, kwargs, shape):
    assert call(**kwargs).shape == shape


def test_a_torch_result_defaults_to_chw():
    optional_module("torch")
    assert Process((16, 12), to_tensor=True)(RGB).shape == (3, 12, 16)


PACKAGE = pathlib.Path(lumora.__file__).parent


def test_the_package_carries_its_type_information():
    assert (PACKAGE / "py.typed").exists()
    for stub in ("__init__.pyi", "_lumora.pyi", "transforms.pyi", "dask/__init__.pyi"):
        assert (PACKAGE / stub).exists(), stub


def _stub_signatures(stub):
    """{qualified name: [(parameter, kind, has default)]} of the stub's functions."""
    import ast

    found = {}

    def params(f):
        a = f.args
        pos = a.posonlyargs + a.args
        defaults = [False] * (len(pos) - len(a.defaults)) + [True] * len(a.defaults)
        out = [(p.arg, "positional", d) for p, d in zip(pos, defaults)]
        if a.vararg:
            out.append((a.vararg.arg, "*", False))
        out += [(p.arg, "keyword", d is not None) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
        if a.kwarg:
            out.append((a.kwarg.arg, "**", False))
        return [p for p in out if p[0] != "self"]

    for node in ast.parse(stub.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = params(node)
        elif isinstance(node, ast.ClassDef):
            for f in node.body:
                if isinstance(f, ast.FunctionDef) and not any(
                        isinstance(d, ast.Name) and d.id == "property" for d in f.decorator_list):
                    found[f"{node.name}.{f.name}"] = params(f)
    return found


def _runtime_parameters(obj):
    import inspect
    import re

    try:
        sig = inspect.signature(obj)
    except ValueError:  # a native function: its signature line
        line = obj.__doc__.splitlines()[0]
        names = re.findall(r"(\w+): ", line[line.index("(") + 1:line.rindex(")")])
        return [(n, "positional", False) for n in names if n != "self"]
    kinds = {inspect.Parameter.KEYWORD_ONLY: "keyword", inspect.Parameter.VAR_POSITIONAL: "*",
             inspect.Parameter.VAR_KEYWORD: "**"}
    return [(p.name, kinds.get(p.kind, "positional"),
             p.default is not inspect.Parameter.empty) for p in sig.parameters.values()
            if p.name != "self"]


@pytest.mark.parametrize("stub,module", [
    ("__init__.pyi", "lumora"), ("_lumora.pyi", "lumora._lumora"),
    ("transforms.pyi", "lumora.transforms"), ("dask/__init__.pyi", "lumora.dask"),
])
def test_the_stubs_declare_what_the_modules_define(stub, module):
    import importlib

    mod = importlib.import_module(module)
    declared = _stub_signatures(PACKAGE / stub)
    for name, params in declared.items():
        if name.split(".")[0] == "VideoReader" and not hasattr(mod, "VideoReader"):
            continue  # the extension has it only where FFmpeg was found
        obj = mod
        for part in name.split("."):
            obj = getattr(obj, part)
        if name.endswith("__init__") and "Pipeline" in name:
            continue  # a native class's constructor has no signature line
        assert _runtime_parameters(obj) == params, name
    public = {n for n in getattr(mod, "__all__", dir(mod)) if not n.startswith("_")
              and callable(getattr(mod, n)) and not isinstance(getattr(mod, n), type(mod))}
    classes = {n.split(".")[0] for n in declared}
    assert public <= set(declared) | classes
