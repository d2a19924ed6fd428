import re

import numpy as np
import pytest

import lumora

# (size, keyword arguments, the same through `lumora scale`)
TOOL_CASES = [
    ((224, 224), {}, []),  # the same default edge (extend) in both
    ((224, 224), {}, ["--edge", "extend"]),
    ((300, 200), {"filter": "cubic", "edge": "zero"}, ["--filter", "cubic", "--edge", "zero"]),
    ((61, 37), {"edge": "gray"}, ["--edge", "gray"]),
    ((512, 300), {"filter": "cubic", "vflip": True}, ["--filter", "cubic", "--vflip", "--edge", "extend"]),
    ((240, 150), {"scales": (1.5, 1.25), "offsets": (3.0, 2.5)},
     ["--scale", "1.5,1.25", "--offset", "3,2.5", "--edge", "extend"]),
    ((240, 150), {"scales": (0.6, 0.0), "center": True}, ["--scale", "0.6,0", "--center", "--edge", "extend"]),
    ((333, 111), {"compliant": True}, ["--compliant", "--edge", "extend"]),
]


@pytest.mark.parametrize("size,kwargs,args", TOOL_CASES)
def test_same_bytes_as_the_tool(tool, tmp_path, size, kwargs, args):
    src = tmp_path / "in.png"
    out = tmp_path / "out.png"
    img = lumora.read_image(lumora_photo_crop(tmp_path))
    lumora.write_image(src, img)
    tool("scale", src, out, "--size", f"{size[0]}x{size[1]}", *args)
    assert np.array_equal(lumora.scale(img, size, **kwargs), lumora.read_image(out))


def lumora_photo_crop(tmp_path):
    from conftest import PHOTO

    path = tmp_path / "crop.png"
    lumora.write_image(path, lumora.read_image(PHOTO)[100:397, 200:611])
    return path


def test_same_size_is_a_copy(noise):
    assert np.array_equal(lumora.scale(noise, (200, 150)), noise)
    assert np.array_equal(lumora.scale(noise[:, :, 1], (200, 150)), noise[:, :, 1])


def test_vflip_writes_the_rows_bottom_up(noise):
    up = lumora.scale(noise, (317, 203), filter="cubic")
    assert np.array_equal(lumora.scale(noise, (317, 203), filter="cubic", vflip=True), up[::-1])


def test_constant_image_stays_constant():
    img = np.full((64, 96), 77, np.uint8)
    for size in [(256, 40), (30, 250), (11, 9)]:
        for f in ("bilinear", "cubic"):
            assert (lumora.scale(img, size, filter=f) == 77).all()


def test_channels_are_scaled_as_planes(noise):
    rgb = lumora.scale(noise, (123, 77), filter="cubic")
    for k in range(3):
        assert np.array_equal(rgb[:, :, k], lumora.scale(np.ascontiguousarray(noise[:, :, k]), (123, 77),
                                                          filter="cubic"))


def test_every_layout_gives_the_same_bytes(noise):
    want = lumora.scale(noise, (97, 301))
    in_place = lumora.planar_array((200, 150))
    in_place[:] = noise
    # Bytes past each row's width are read but never decide an output.
    base = in_place.base
    while base.base is not None:
        base = base.base
    base.reshape(3, 256, 256)[:, :, 200:] = 255
    padded = np.zeros((150, 256, 3), np.uint8)[:, :200]
    padded[:] = noise
    for view in (in_place, padded, np.asfortranarray(noise), noise[::-1][::-1], noise.copy(order="F")):
        assert np.array_equal(lumora.scale(view, (97, 301)), want)
    flipped = noise[::-1, ::-1]
    assert np.array_equal(lumora.scale(flipped, (97, 301)),
                          lumora.scale(np.ascontiguousarray(flipped), (97, 301)))


def test_results_own_aligned_contiguous_memory(noise):
    for img, shape in ((noise, (40, 50, 3)), (noise[:, :, 0], (40, 50))):
        out = lumora.scale(img, (50, 40))
        assert out.shape == shape and out.dtype == np.uint8
        assert out.flags.owndata and out.flags.c_contiguous and out.flags.writeable
        assert out.ctypes.data % 128 == 0


@pytest.mark.parametrize("img,size,kwargs,error,words", [
    (np.zeros((8, 8), np.float32), (8, 8), {}, TypeError, "uint8"),
    ([[1, 2], [3, 4]], (8, 8), {}, TypeError, "numpy array"),
    (np.zeros((8, 8, 1, 1), np.uint8), (8, 8), {}, ValueError, "dimensions"),
    (np.zeros((8, 8), np.uint8), (8 * 65, 8), {}, ValueError, "outside what the scaler accepts"),
    (np.zeros((64, 64), np.uint8), (2, 64), {}, ValueError, "outside what the scaler accepts"),
    (np.zeros((8, 8), np.uint8), (0, 8), {}, ValueError, "size must be 1 to 65535 per side, got 0x8"),
    (np.zeros((8, 8), np.uint8), (2**31, 8), {}, ValueError, "size must be 1 to 65535 per side"),
    (np.zeros((0, 8), np.uint8), (8, 8), {}, ValueError, "img is empty (8x0)"),
    (np.zeros((8, 70000), np.uint8), (8, 8), {}, ValueError, "img of 70000x8 is larger than 65535"),
    (np.zeros((8, 8), np.uint8), (8,), {}, TypeError, "(width, height)"),
    (np.zeros((8, 8), np.uint8), (8.5, 8), {}, TypeError, "integer"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"filter": "lanczos"}, ValueError, "filter"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"edge": "wrap"}, ValueError, "edge"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"scales": (1.0,)}, TypeError, "scales"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"scales": (-1.0, 1.0)}, ValueError, "scaler"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"scales": (float("nan"), 1.0)}, ValueError, "finite"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"offsets": (1.0, 0.0)}, ValueError, "offsets need scales"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"scales": (0.0, 1.0), "offsets": (1.0, 0.0)}, ValueError,
     "an offset needs that axis's scale"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"scales": (1.0, 1.0), "offsets": (1.0, 0.0),
                                          "center": True}, ValueError, "center=False"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"scales": (1.0, 1.0), "offsets": (float("nan"), 0.0)},
     ValueError, "offsets must be finite numbers of -65535 to 65535"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"scales": (1.0, 1.0), "offsets": (1e30, 0.0)},
     ValueError, "offsets must be finite"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"scales": (1.0, 1.0), "offsets": (True, 0.0)},
     TypeError, "offsets must be a pair of numbers"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"vflip": "no"}, TypeError, "vflip must be True or False"),
    (np.zeros((8, 8), np.uint8), (8, 8), {"center": 2}, TypeError, "center must be True or False"),
])
def test_bad_input_is_refused_with_the_reason(img, size, kwargs, error, words):
    with pytest.raises(error, match=re.escape(words)) as refused:
        lumora.scale(img, size, **kwargs)
    assert len(str(refused.value)) < 200


# Shrinks past 16x (through zebScalerStaged) and the fit and fill modes.
MODE_CASES = [
    ((24, 16), {}, []),
    ((30, 200), {"filter": "cubic"}, ["--filter", "cubic"]),
    ((224, 224), {"mode": "fit"}, ["--fit"]),
    ((224, 100), {"mode": "fit", "pad": "extend", "filter": "cubic"}, ["--fit", "--pad", "extend", "--filter", "cubic"]),
    ((100, 224), {"mode": "fit", "pad": "zero"}, ["--fit", "--pad", "zero"]),
    ((224, 224), {"mode": "fill"}, ["--fill"]),
    ((50, 300), {"mode": "fill", "edge": "zero"}, ["--fill"]),
]


@pytest.mark.parametrize("size,kwargs,args", MODE_CASES)
def test_staged_shrinks_and_modes_match_the_tool(tool, tmp_path, photo, size, kwargs, args):
    big = np.tile(photo, (2, 4, 1))  # 3840x1200
    src = tmp_path / "big.png"
    out = tmp_path / "out.png"
    lumora.write_image(src, big)
    edge = kwargs.get("edge", "extend")
    tool("scale", src, out, "--size", f"{size[0]}x{size[1]}", "--edge", edge, *args)
    assert np.array_equal(lumora.scale(big, size, **kwargs), lumora.read_image(out))


def test_modes_refuse_explicit_scales_and_unknown_names():
    img = np.zeros((64, 64), np.uint8)
    with pytest.raises(ValueError, match="stretch"):
        lumora.scale(img, (32, 32), mode="fit", scales=(0.5, 0.5))
    with pytest.raises(ValueError, match="mode"):
        lumora.scale(img, (32, 32), mode="crop")
    with pytest.raises(ValueError, match="pad"):
        lumora.scale(img, (32, 32), mode="fit", pad="mirror")
    with pytest.raises(ValueError, match="outside what the scaler accepts"):
        lumora.scale(np.zeros((8, 4000), np.uint8), (4, 8))  # a 1000x shrink
