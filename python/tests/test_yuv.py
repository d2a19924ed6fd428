import numpy as np
import pytest

import lumora

# (c from Y, the v term of R, the u and v terms of G, the u term of B) per
# matrix and range.
COEFFICIENTS = {
    ("bt601", "limited"): (lambda y: 298 * (y - 16), 409, -100, -208, 516),
    ("bt709", "limited"): (lambda y: 298 * (y - 16), 459, -55, -136, 541),
    ("bt601", "full"): (lambda y: 256 * y, 359, -88, -183, 454),
    ("bt709", "full"): (lambda y: 256 * y, 403, -48, -120, 475),
}


def expected_rgb(y, u, v, matrix, range_):
    c_of, rv, gu, gv, bu = COEFFICIENTS[(matrix, range_)]
    h, w = y.shape
    uu = u.astype(np.int64).repeat(2, 0).repeat(2, 1)[:h, :w] - 128
    vv = v.astype(np.int64).repeat(2, 0).repeat(2, 1)[:h, :w] - 128
    c = c_of(y.astype(np.int64))
    out = [(c + rv * vv + 128) >> 8, (c + gu * uu + gv * vv + 128) >> 8, (c + bu * uu + 128) >> 8]
    return np.clip(np.stack(out, axis=2), 0, 255).astype(np.uint8)


def random_frame(w, h, seed=3):
    rng = np.random.default_rng(seed)
    y = rng.integers(0, 256, (h, w), dtype=np.uint8)
    u = rng.integers(0, 256, ((h + 1) // 2, (w + 1) // 2), dtype=np.uint8)
    v = rng.integers(0, 256, u.shape, dtype=np.uint8)
    return y, u, v


def nv12(y, u, v):
    return y, np.stack([u, v], axis=2).reshape(u.shape[0], 2 * u.shape[1])


@pytest.mark.parametrize("matrix,range_", list(COEFFICIENTS))
@pytest.mark.parametrize("w,h", [(37, 23), (64, 48)])
def test_conversion_follows_the_formulas(matrix, range_, w, h):
    y, u, v = random_frame(w, h)
    # Every corner value of Y, U and V in the first pixels.
    corners = np.array([[a, b, c] for a in (0, 255) for b in (0, 255) for c in (0, 255)], np.uint8)
    y[0, :16:2], u[0, :8], v[0, :8] = corners[:, 0], corners[:, 1], corners[:, 2]
    want = expected_rgb(y, u, v, matrix, range_)
    assert np.array_equal(lumora.yuv420_to_rgb((y, u, v), matrix=matrix, range=range_), want)
    got = lumora.yuv420_to_rgb(nv12(y, u, v), matrix=matrix, range=range_, layout="chw")
    assert np.array_equal(got, want.transpose(2, 0, 1))


def test_nv12_chroma_may_come_as_pairs():
    y, u, v = random_frame(30, 20)
    pairs = np.stack([u, v], axis=2)
    assert np.array_equal(lumora.yuv420_to_rgb((y, pairs)), lumora.yuv420_to_rgb((y, u, v)))


def write_raw(path, planes):
    path.write_bytes(b"".join(np.ascontiguousarray(p).tobytes() for p in planes))


@pytest.mark.parametrize("layout", ["nv12", "i420"])
def test_scale_matches_the_tool(tool, tmp_path, layout):
    y, u, v = random_frame(37, 23)
    planes = nv12(y, u, v) if layout == "nv12" else (y, u, v)
    write_raw(tmp_path / "in.yuv", planes)
    tool("scale", tmp_path / "in.yuv", tmp_path / "out.yuv", "--in-format", layout, "--in-size",
         "37x23", "--size", "64x48", "--edge", "extend", "--filter", "cubic")
    out = lumora.yuv420_scale(planes, (64, 48), filter="cubic")
    assert [p.shape for p in out] == ([(48, 64), (24, 64)] if layout == "nv12" else [(48, 64), (24, 32), (24, 32)])
    assert b"".join(p.tobytes() for p in out) == (tmp_path / "out.yuv").read_bytes()


@pytest.mark.parametrize("layout,size,kwargs,args", [
    ("nv12", (160, 90), {}, []),
    ("i420", (90, 160), {"rotate": 90, "matrix": "bt709", "range": "full", "gamma": 1.2},
     ["--rotate", "90", "--matrix", "bt709", "--range", "full", "--gamma", "1.2"]),
])
def test_process_yuv_matches_the_tool(tool, tmp_path, photo, layout, size, kwargs, args):
    rgb = photo[:300, :500].astype(np.int64)
    y = np.clip((66 * rgb[..., 0] + 129 * rgb[..., 1] + 25 * rgb[..., 2] + 128 >> 8) + 16, 0, 255).astype(np.uint8)
    u = np.clip(((-38 * rgb[..., 0] - 74 * rgb[..., 1] + 112 * rgb[..., 2] + 128) >> 8) + 128, 0, 255)[::2, ::2].astype(np.uint8)
    v = np.clip(((112 * rgb[..., 0] - 94 * rgb[..., 1] - 18 * rgb[..., 2] + 128) >> 8) + 128, 0, 255)[::2, ::2].astype(np.uint8)
    planes = nv12(y, u, v) if layout == "nv12" else (y, u, v)
    write_raw(tmp_path / "in.yuv", planes)
    tool("process", tmp_path / "in.yuv", tmp_path / "out.png", "--in-format", layout, "--in-size",
         "500x300", "--size", f"{size[0]}x{size[1]}", *args)
    want = lumora.read_image(tmp_path / "out.png")
    assert np.array_equal(lumora.process_yuv(planes, size, **kwargs), want)
    proc = lumora.Processor(gamma=kwargs.get("gamma"))
    per_frame = {k: v for k, v in kwargs.items() if k != "gamma"}
    assert np.array_equal(proc.process_yuv(planes, size, layout="chw", **per_frame), want.transpose(2, 0, 1))


Y = np.zeros((24, 32), np.uint8)
UV = np.zeros((12, 32), np.uint8)


@pytest.mark.parametrize("call,error,words", [
    (lambda: lumora.yuv420_to_rgb(Y), TypeError, "planes must be"),
    (lambda: lumora.yuv420_to_rgb((Y,)), ValueError, "got 1 arrays"),
    (lambda: lumora.yuv420_to_rgb((Y, UV[:, :30])), ValueError, r"UV of a \(24, 32\) Y plane must be \(12, 32\)"),
    (lambda: lumora.yuv420_to_rgb((Y, UV, UV)), ValueError, r"U of a \(24, 32\) Y plane must be \(12, 16\)"),
    (lambda: lumora.yuv420_to_rgb((Y.astype(np.float32), UV)), TypeError, "uint8"),
    (lambda: lumora.yuv420_to_rgb((Y[:3, :3], UV[:2, :4])), ValueError, "outside 4 to 65535"),
    (lambda: lumora.yuv420_to_rgb((Y, UV), matrix="bt2020"), ValueError, "matrix"),
    (lambda: lumora.yuv420_to_rgb((Y, UV), range="studio"), ValueError, "range"),
    (lambda: lumora.yuv420_scale((Y, UV), (6, 6)), ValueError, "7 to 65535"),
    (lambda: lumora.yuv420_scale((Y, UV), (32 * 65, 24)), ValueError, "cannot scale the 32x24 frame"),
    (lambda: lumora.process_yuv((Y, UV), (4000, 4)), ValueError, "cannot scale the raw frame"),
])
def test_bad_frames_are_refused_with_the_reason(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_in_place_and_copied_planes_agree():
    y, u, v = random_frame(130, 70)
    y_al = lumora.planar_array((130, 70), channels=1)
    uv_al = lumora.planar_array((130, 35), channels=1)
    y_al[:], uv_al[:] = nv12(y, u, v)
    for copied, aligned in ((lumora.yuv420_to_rgb(nv12(y, u, v)), lumora.yuv420_to_rgb((y_al, uv_al))),
                            (lumora.process_yuv(nv12(y, u, v), (50, 40)), lumora.process_yuv((y_al, uv_al), (50, 40)))):
        assert np.array_equal(copied, aligned)
    assert all(np.array_equal(a, b) for a, b in zip(lumora.yuv420_scale((y_al, uv_al), (60, 30)),
                                                    lumora.yuv420_scale(nv12(y, u, v), (60, 30))))
