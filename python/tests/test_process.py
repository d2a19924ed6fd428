import os
import pathlib
import re
import subprocess
import sys
import threading

import numpy as np
import pytest

import lumora


def tool_process(tool, tmp_path, rgb, size, *args):
    src = tmp_path / "in.png"
    out = tmp_path / "out.png"
    lumora.write_image(src, rgb)
    tool("process", src, out, "--size", f"{size[0]}x{size[1]}", *args)
    return lumora.read_image(out)


# (size, keyword arguments, the same through `lumora process`); both default
# to edge="extend".
TOOL_CASES = [
    ((224, 224), {}, []),
    ((320, 200), {"rotate": 90, "gamma": 1.2}, ["--rotate", "90", "--gamma", "1.2"]),
    ((401, 233), {"rotate": 180, "wb": ((3, 1, 140, 7), (0, 0, 128, 7), (10, 20, 200, 6))},
     ["--rotate", "180", "--wb-r", "3,1,140,7", "--wb-b", "10,20,200,6"]),
    ((150, 300), {"rotate": 270, "gamma": 0.7}, ["--rotate", "270", "--gamma", "0.7"]),
    ((1200, 900), {}, []),
    ((224, 224), {"mode": "fit"}, ["--fit"]),
    ((160, 224), {"rotate": 90, "mode": "fit", "pad": "extend"}, ["--rotate", "90", "--fit", "--pad", "extend"]),
    ((224, 224), {"mode": "fill", "gamma": 1.2}, ["--fill", "--gamma", "1.2"]),
    ((8, 6), {}, []),  # a 120x shrink, pass 1 before the processor
]


@pytest.mark.parametrize("size,kwargs,args", TOOL_CASES)
def test_same_bytes_as_the_tool(tool, tmp_path, photo, size, kwargs, args):
    want = tool_process(tool, tmp_path, photo, size, *args)
    assert np.array_equal(lumora.process(photo, size, **kwargs), want)
    per_frame = {k: v for k, v in kwargs.items() if k in ("rotate", "mode", "pad")}
    settings = {k: v for k, v in kwargs.items() if k not in per_frame}
    chw = lumora.Processor(**settings).process(photo, size, layout="chw", **per_frame)
    assert np.array_equal(chw, want.transpose(2, 0, 1))


def test_planar_output_matches_the_tools_raw_planes(tool, tmp_path, photo):
    src = tmp_path / "in.png"
    lumora.write_image(src, photo)
    tool("process", src, tmp_path / "out.raw", "--size", "224x160", "--format", "planar", "--raw")
    chw = lumora.process(photo, (224, 160), layout="chw")
    assert chw.shape == (3, 160, 224)
    assert chw.tobytes() == (tmp_path / "out.raw").read_bytes()


def test_lut_file_and_lut_argument_agree(tool, tmp_path, photo):
    lut = (255 - np.arange(256)).astype(np.uint8)
    (tmp_path / "lut.bin").write_bytes(lut.tobytes())
    want = tool_process(tool, tmp_path, photo, (300, 170), "--lut", tmp_path / "lut.bin")
    assert np.array_equal(lumora.process(photo, (300, 170), lut=lut), want)
    assert np.array_equal(lumora.process(photo, (300, 170), lut=np.stack([lut] * 3)), want)


@pytest.mark.parametrize("shape,size,kwargs", [
    ((600, 960), (224, 224), {}),
    ((100, 100), (400, 400), {}),
    ((100, 100), (400, 400), {"rotate": 90}),
    ((600, 960), (224, 224), {"mode": "fill"}),
    ((600, 960), (224, 224), {"mode": "fit", "pad": "extend"}),
    ((1200, 4000), (24, 16), {}),  # a staged shrink
])
def test_extend_keeps_a_flat_frame_flat_compliant_darkens_its_border(shape, size, kwargs):
    white = np.full((*shape, 3), 255, np.uint8)
    assert np.unique(lumora.process(white, size, **kwargs)).tolist() == [255]
    assert np.unique(lumora.Processor().process(white, size, **kwargs)).tolist() == [255]
    dark = lumora.process(white, size, edge="compliant", **kwargs)
    assert dark.min() < 255 and (dark[size[1] // 2, size[0] // 2] == 255).all()


def test_defaults_leave_a_same_size_frame_unchanged(noise):
    assert np.array_equal(lumora.process(noise), noise)
    assert np.array_equal(lumora.process(noise, rotate=180, size=(200, 150)), noise[::-1, ::-1])
    assert np.array_equal(lumora.process(noise, (150, 200), rotate=90), np.rot90(noise, -1))
    # Without a size, the input's size turned: nothing is squashed.
    for degrees in (90, 270):
        assert np.array_equal(lumora.process(noise, rotate=degrees), np.rot90(noise, -degrees // 90))


def test_white_balance_and_gamma_follow_their_formulas(noise):
    wb = ((30, 5, 200, 7), (0, 40, 128, 6), (255, 0, 255, 0))
    g = 1.7
    x = noise.astype(np.int64)
    table = np.floor(255.0 * (np.arange(256) / 255.0) ** (1.0 / g) + 0.5).astype(np.int64)
    want = np.empty_like(noise)
    for k, (sub, add, gain, shift) in enumerate(wb):
        y = np.minimum(255, np.minimum(255, (np.maximum(x[:, :, k] - sub, 0) * gain) >> (shift & 7)) + add)
        want[:, :, k] = table[y]
    assert np.array_equal(lumora.process(noise, wb=wb, gamma=g), want)


def test_in_place_and_copied_inputs_agree(noise):
    frame = lumora.planar_array((200, 150))
    frame[:] = noise
    for img in (frame, noise, np.asfortranarray(noise), noise[:, ::-1][:, ::-1]):
        assert np.array_equal(lumora.process(img, (64, 80), gamma=1.3), lumora.process(noise, (64, 80), gamma=1.3))


@pytest.mark.parametrize("mode", ["stretch", "fill", "fit"])
def test_packed_views_read_in_place_agree_with_their_copies(noise, mode):
    # Crops of a wider array start off the vector grid and have a row stride
    # of the whole array; a shrink beyond 16x runs in two banded passes.
    wide = np.ascontiguousarray(np.concatenate([noise, noise[:, ::-1]], axis=1))
    for view, size in ((wide[3:190, 7:301], (40, 30)), (wide[1:, 5:], (12, 10)), (wide, (300, 200))):
        got = lumora.process(view, size, mode=mode, layout="chw")
        assert np.array_equal(got, lumora.process(np.ascontiguousarray(view), size, mode=mode, layout="chw"))
        assert np.array_equal(got, lumora.process(view.copy(order="F"), size, mode=mode, layout="chw"))


def test_threads_with_own_and_shared_processors(photo):
    sizes = [(224, 224), (160, 120), (300, 400), (96, 96)]
    want = {s: lumora.process(photo, s, gamma=1.1) for s in sizes}
    shared = lumora.Processor(gamma=1.1)
    failures = []

    def work(processor):
        for _ in range(5):
            for s in sizes:
                if not np.array_equal(processor.process(photo, s), want[s]):
                    failures.append(s)

    threads = [threading.Thread(target=work, args=(p,))
               for p in [shared, shared] + [lumora.Processor(gamma=1.1) for _ in range(3)]]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


@pytest.mark.parametrize("call", [
    lambda img, **kw: lumora.process(img, (300, 420), rotate=90, gamma=1.2, **kw),
    lambda img, **kw: lumora.process(img, (224, 224), mode="fit", dtype="float32", **kw),
    lambda img, **kw: lumora.Processor(edge="compliant").process(img, (401, 233), mode="fill",
                                                                 rotate=180, **kw),
    lambda img, **kw: lumora.process(img[:, :, ::-1], (250, 130), input="bgr", output="bgra",
                                     rotate=270, **kw),
    lambda img, **kw: lumora.process_yuv(np.ascontiguousarray(img[:, :, 0]),
                                         np.ascontiguousarray(img[::2, ::2, 1:]).reshape(
                                             img.shape[0] // 2, -1),
                                         size=(320, 200), mode="fit", layout="chw", **kw),
])
def test_every_thread_count_gives_the_bytes_of_one(photo, call):
    want = call(photo)
    for threads in [2, 3, 5, 8, None, 2**40]:
        assert np.array_equal(call(photo, threads=threads), want), threads


@pytest.mark.parametrize("threads,error", [
    (0, ValueError), (-1, ValueError), (-2**63, ValueError), (1.5, TypeError), ("4", TypeError),
    (True, TypeError), ([2], TypeError)])
def test_threads_refused_with_the_reason(photo, threads, error):
    for call in (lambda: lumora.process(photo, (64, 64), threads=threads),
                 lambda: lumora.Processor().process(photo, (64, 64), threads=threads),
                 lambda: lumora.process_yuv(np.zeros((64, 64), np.uint8),
                                            np.zeros((32, 64), np.uint8), threads=threads)):
        with pytest.raises(error, match="threads"):
            call()


RGB = np.zeros((32, 48, 3), np.uint8)


@pytest.mark.parametrize("rgb,size,kwargs,error,words", [
    (np.zeros((32, 48, 2), np.uint8), (16, 16), {}, ValueError, "3 channels"),
    (np.zeros((32, 48, 4), np.uint8), (16, 16), {}, ValueError, 'input="rgba" or input="bgra"'),
    (RGB.astype(np.int16), (16, 16), {}, TypeError, "uint8"),
    ("frame.png", (16, 16), {}, TypeError, "numpy array"),
    (RGB, (48 * 65, 16), {}, ValueError, "scaler cannot turn 48x32 into 3120x16"),
    (RGB, (70000, 16), {}, ValueError, "size must be 1 to 65535 per side, got 70000x16"),
    (RGB, (2**31, 10), {}, ValueError, "size must be 1 to 65535 per side, got 2147483648x10"),
    (RGB, (0, 10), {}, ValueError, "size must be 1 to 65535 per side"),
    (RGB, (True, 10), {}, TypeError, "size must be an integer, got bool"),
    (RGB, (16, 16), {"wb": ((0, 0, 128, 7),) * 2}, ValueError, "three"),
    (RGB, (16, 16), {"wb": ((0, 0, 128),) * 3}, ValueError, "sub, add, gain, shift"),
    (RGB, (16, 16), {"wb": ((0, 0, 256, 7),) * 3}, ValueError, "wb gain of R must be 0 to 255"),
    (RGB, (16, 16), {"wb": ((0, 0, 128, 8),) * 3}, ValueError, "wb shift of R must be 0 to 7, got 8"),
    (RGB, (16, 16), {"wb": ((0, 0, 128, 7),) * 2 + ((0, -1, 128, 7),)}, ValueError,
     "wb add of B must be 0 to 255, got -1"),
    (RGB, (16, 16), {"wb": ((0, 0, 2**40, 7),) * 3}, ValueError, "wb gain of R must be 0 to 255"),
    (RGB, (16, 16), {"wb": 7}, TypeError, "three"),
    (RGB, (16, 16), {"gamma": 0.0}, ValueError, "gamma must be a finite number above 0"),
    (RGB, (16, 16), {"gamma": float("nan")}, ValueError, "finite number above 0"),
    (RGB, (16, 16), {"gamma": float("inf")}, ValueError, "finite number above 0"),
    (RGB, (16, 16), {"gamma": True}, TypeError, "number"),
    (RGB, (16, 16), {"gamma": "1.2"}, TypeError, "number"),
    (RGB, (16, 16), {"gamma": 1.2, "lut": np.arange(256)}, ValueError, "not both"),
    (RGB, (16, 16), {"lut": np.arange(255)}, ValueError, "shape"),
    (RGB, (16, 16), {"lut": np.arange(256) + 1}, ValueError, "0 to 255"),
    (RGB, (16, 16), {"lut": np.linspace(0, 1, 256)}, TypeError, "integers"),
    (RGB, (16, 16), {"layout": "nchw"}, ValueError, "layout"),
    (RGB, (16, 16), {"edge": "zero"}, ValueError, "edge must be one of 'extend', 'compliant'"),
    (RGB, (16, 16), {"rotate": 90.0}, TypeError, "integer"),
    (RGB, (16, 16), {"rotate": True}, TypeError, "rotate must be an integer, got bool"),
    *[(RGB, (16, 16), {"rotate": r}, ValueError, f"rotate must be 0, 90, 180 or 270 .*got {r}")
      for r in (-90, 45, 360, 450, 10**6, 2**40)],
    (RGB, (16, 16), {"mode": "crop"}, ValueError, "mode"),
    (RGB, (16, 16), {"mode": "fit", "pad": "wrap"}, ValueError, "pad"),
    (RGB, (4000, 4), {"mode": "fill"}, ValueError, "cannot fill 48x32 into 4000x4"),
])
def test_bad_input_is_refused_with_the_reason(rgb, size, kwargs, error, words):
    with pytest.raises(error, match=words) as refused:
        lumora.process(rgb, size, **kwargs)
    assert len(str(refused.value)) < 200  # the reason, not a dump of the arguments


def test_processor_copies_and_pickles_by_its_settings(photo):
    import copy
    import pickle

    p = lumora.Processor(gamma=1.3, wb=((0, 4, 140, 7),) * 3, edge="compliant")
    want = p.process(photo, (120, 90), rotate=270)
    copies = [copy.copy(p), copy.deepcopy(p), pickle.loads(pickle.dumps(p))]
    assert all(c._pipeline is not p._pipeline for c in copies)
    for c in copies:
        assert repr(c) == repr(p)
        assert np.array_equal(c.process(photo, (120, 90), rotate=270), want)
    lut = lumora.Processor(lut=np.arange(256)[::-1])
    assert np.array_equal(pickle.loads(pickle.dumps(lut)).process(photo), 255 - photo)


def test_a_refused_size_allocates_nothing():
    # Under a 2 GiB address-space limit a 65535x65535 output (12 GiB) that is
    # allocated before the check gives MemoryError instead of the reason.
    code = """if True:
        import resource, numpy as np, lumora
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        y, uv, rgb = np.zeros((32, 48), np.uint8), np.zeros((16, 48), np.uint8), np.zeros((32, 48, 3), np.uint8)
        for call in (lambda: lumora.process(rgb, (65535, 65535)),
                     lambda: lumora.Processor().process(rgb, (65535, 65535), layout="chw"),
                     lambda: lumora.process_yuv(y, uv, size=(65535, 65535)),
                     lambda: lumora.process_batch([rgb, rgb], (65535, 65535)),
                     lambda: lumora.yuv420_scale(y, uv, size=(65535, 65535))):
            try:
                call()
            except ValueError as e:
                print("ValueError", e)
        """
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                       env=dict(os.environ, PYTHONPATH=str(pathlib.Path(lumora.__file__).parents[1])))
    assert r.returncode == 0, r.stderr
    assert r.stdout.count("ValueError") == 5 and "65535" in r.stdout, r.stdout


def test_a_frame_the_processor_fails_on_raises_and_the_next_one_works():
    # Room for the 48 MB result but not for the processor's own planes:
    # the chain fails on its thread, and the call must say so.
    code = """if True:
        import re, resource, numpy as np, lumora
        rgb = np.zeros((1000, 1000, 3), np.uint8)
        p = lumora.Processor()
        p.process(rgb, (64, 64))
        status = open("/proc/self/status").read()
        vm = int(re.search(r"VmSize:\\s+(\\d+) kB", status).group(1)) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (vm + 3 * 4000 * 4000 + (16 << 20), resource.RLIM_INFINITY))
        try:
            p.process(rgb, (4000, 4000))
            print("no error")
        except ValueError as e:
            print("ValueError", e)
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(p.process(np.full((10, 10, 3), 7, np.uint8), (20, 20)).max())
        """
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                       env=dict(os.environ, PYTHONPATH=str(pathlib.Path(lumora.__file__).parents[1])))
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "ValueError the processor failed in configuring the frame: the formats are not supported, "
        "the output rows pass the int range, the scaler refuses the sizes, or the processor's "
        "buffers could not be allocated", "7"], \
        r.stdout


@pytest.mark.parametrize("shape,size,says", [
    ((3, 3, 3), None, "each side must be 4 to 65535 pixels"),
    ((40, 2000, 3), (4, 4), "horizontal shrink 2000 -> 4 is 500x, beyond 256x"),
    ((40, 64, 3), (64, 2600), "vertical zoom 40 -> 2600 is 65.0x, beyond 64x"),
])
def test_refusals_name_the_limit(shape, size, says):
    with pytest.raises(ValueError, match=re.escape(says)):
        lumora.process(np.zeros(shape, np.uint8), size)
