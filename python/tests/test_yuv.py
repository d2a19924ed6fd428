import numpy as np
import pytest

import lumora

# Per channel R, G, B: the factors of u and v, and whether c is 298 (Y - 16).
TABLE = {
    ("bt601", "limited"): (((0, 409), (-100, -208), (516, 0)), True),
    ("bt709", "limited"): (((0, 459), (-55, -136), (541, 0)), True),
    ("bt601", "full"): (((0, 359), (-88, -183), (454, 0)), False),
    ("bt709", "full"): (((0, 403), (-48, -120), (475, 0)), False),
}


def reference(y, u, v, matrix, range):
    """The conversion written out in numpy: chroma (x >> 1, y >> 1) for each sample."""
    coeffs, limited = TABLE[(matrix, range)]
    h, w = y.shape
    Y = y.astype(np.int64)
    U = np.repeat(np.repeat(u.astype(np.int64), 2, 0), 2, 1)[:h, :w] - 128
    V = np.repeat(np.repeat(v.astype(np.int64), 2, 0), 2, 1)[:h, :w] - 128
    c = 298 * (Y - 16) if limited else 256 * Y
    return np.stack([np.clip((c + a * U + b * V + 128) >> 8, 0, 255) for a, b in coeffs]).astype(np.uint8)


@pytest.fixture(scope="module")
def frame():
    """An odd-sized frame with every byte value in each plane."""
    rng = np.random.default_rng(11)
    h, w = 45, 71
    return (rng.integers(0, 256, (h, w), dtype=np.uint8),
            rng.integers(0, 256, ((h + 1) // 2, (w + 1) // 2), dtype=np.uint8),
            rng.integers(0, 256, ((h + 1) // 2, (w + 1) // 2), dtype=np.uint8))


@pytest.mark.parametrize("matrix,range", list(TABLE))
def test_conversion_follows_the_table_for_both_layouts(frame, matrix, range):
    y, u, v = frame
    want = reference(y, u, v, matrix, range)
    i420 = lumora.yuv420_to_rgb(y, u=u, v=v, matrix=matrix, range=range)
    nv12 = lumora.yuv420_to_rgb(y, np.stack([u, v], axis=2), matrix=matrix, range=range)
    flat = lumora.yuv420_to_rgb(y, np.stack([u, v], axis=2).reshape(u.shape[0], -1), matrix=matrix,
                                range=range)
    assert np.array_equal(i420, want) and np.array_equal(nv12, want) and np.array_equal(flat, want)
    assert i420.shape == (3,) + y.shape and i420.flags.owndata


def test_scale_and_process_follow_the_tool(tool, tmp_path, frame):
    y, u, v = frame
    uv = np.stack([u, v], axis=2).reshape(u.shape[0], -1)
    (tmp_path / "in.nv12").write_bytes(y.tobytes() + uv.tobytes())
    tool("scale", tmp_path / "in.nv12", tmp_path / "out.nv12", "--in-format", "nv12", "--in-size", "71x45",
         "--size", "30x20", "--compliant", "--edge", "extend")
    sy, suv = lumora.yuv420_scale(y, uv, size=(30, 20), compliant=True)
    assert (tmp_path / "out.nv12").read_bytes() == sy.tobytes() + suv.tobytes()
    # I420 chroma scales like each channel of NV12's.
    iy, iu, iv = lumora.yuv420_scale(y, u=u, v=v, size=(30, 20), compliant=True)
    assert np.array_equal(iy, sy) and np.array_equal(np.stack([iu, iv], 2).reshape(10, -1), suv)

    tool("process", tmp_path / "in.nv12", tmp_path / "tool.ppm", "--in-format", "nv12", "--in-size", "71x45",
         "--size", "20x30", "--rotate", "90", "--gamma", "1.3", "--matrix", "bt709")
    got = lumora.process_yuv(y, uv, size=(20, 30), rotate=90, gamma=1.3, matrix="bt709")
    assert np.array_equal(got, lumora.read_image(tmp_path / "tool.ppm"))


@pytest.mark.parametrize("w,h", [(3840, 2160), (4000, 3000)])
def test_shrinks_beyond_16x_follow_the_tool(tool, tmp_path, w, h):
    """Two passes per plane, as the RGB path: the luma plane is lumora.scale's."""
    rng = np.random.default_rng(w)
    y = rng.integers(0, 256, (h, w), dtype=np.uint8)
    uv = rng.integers(0, 256, (h // 2, w), dtype=np.uint8)
    (tmp_path / "in.nv12").write_bytes(y.tobytes() + uv.tobytes())
    raw = ("--in-format", "nv12", "--in-size", f"{w}x{h}")
    sy, suv = lumora.yuv420_scale(y, uv, size=(224, 224), compliant=True)
    assert np.array_equal(sy, lumora.scale(y, (224, 224), compliant=True))
    tool("scale", tmp_path / "in.nv12", tmp_path / "out.nv12", *raw, "--size", "224x224", "--compliant",
         "--edge", "extend")
    assert (tmp_path / "out.nv12").read_bytes() == sy.tobytes() + suv.tobytes()
    tool("process", tmp_path / "in.nv12", tmp_path / "tool.ppm", *raw, "--size", "224x224")
    got = lumora.process_yuv(y, uv, size=(224, 224))
    assert got.shape == (224, 224, 3)
    assert np.array_equal(got, lumora.read_image(tmp_path / "tool.ppm"))
    with pytest.raises(ValueError, match=f"the horizontal shrink {w} -> 14 is 2[0-9]{{2}}x, beyond 256x"):
        lumora.yuv420_scale(y, uv, size=(14, 224))
    with pytest.raises(ValueError, match=f"the vertical shrink {h} -> 8 is [0-9]+x, beyond 256x"):
        lumora.process_yuv(y, u=uv[:, ::2], v=uv[:, 1::2], size=(224, 8))


def test_bad_frames_raise_with_the_reason(frame):
    y, u, v = frame
    with pytest.raises(TypeError, match="uv .NV12. or u and v"):
        lumora.yuv420_to_rgb(y, u=u)
    with pytest.raises(ValueError, match=r"v must be \(23, 36\)"):
        lumora.yuv420_to_rgb(y, u=u, v=v[:, 1:])
    with pytest.raises(ValueError, match="matrix must be one of"):
        lumora.yuv420_to_rgb(y, u=u, v=v, matrix="bt2020")
    with pytest.raises(ValueError, match="4x4 to 65535x65535"):
        lumora.yuv420_to_rgb(y[:3, :3], u=u[:2, :2], v=v[:2, :2])
    with pytest.raises(ValueError, match="7 to 65535"):
        lumora.yuv420_scale(y, u=u, v=v, size=(6, 6))
    with pytest.raises(TypeError):
        lumora.yuv420_to_rgb(y.astype(np.int16), u=u, v=v)


def test_aligned_planes_read_in_place_give_the_copied_bytes():
    rng = np.random.default_rng(11)
    w, h = 250, 90  # chroma 125 x 45: rows of 256 and 128 bytes in the aligned planes
    y = lumora.planar_array((w, h), channels=1)
    uv = lumora.planar_array((250, 45), channels=1)
    u = lumora.planar_array((125, 45), channels=1)
    v = lumora.planar_array((125, 45), channels=1)
    for p in (y, uv, u, v):
        p[:] = rng.integers(0, 256, p.shape, dtype=np.uint8)
    copy = np.ascontiguousarray
    # (positional planes, keyword planes) read in place, then the same as copies
    frames = [
        (((y, uv), {}), ((copy(y), copy(uv)), {})),
        (((y, uv.reshape(45, 125, 2)), {}), ((copy(y), copy(uv)), {})),
        (((y,), {"u": u, "v": v}), ((copy(y),), {"u": copy(u), "v": copy(v)})),
    ]
    for (pa, ka), (pc, kc) in frames:
        assert np.array_equal(lumora.yuv420_to_rgb(*pa, **ka), lumora.yuv420_to_rgb(*pc, **kc))
        assert np.array_equal(lumora.process_yuv(*pa, size=(100, 60), **ka),
                              lumora.process_yuv(*pc, size=(100, 60), **kc))
        for a, b in zip(lumora.yuv420_scale(*pa, size=(64, 32), **ka),
                        lumora.yuv420_scale(*pc, size=(64, 32), **kc)):
            assert np.array_equal(a, b)


@pytest.mark.parametrize("w,h,size", [(250, 90, (100, 60)), (1001, 601, (96, 64))])
def test_views_at_odd_offsets_give_the_bytes_of_aligned_planes(w, h, size):
    """Crops of wider arrays (odd addresses, strides of no whole vectors), read from their rows."""
    rng = np.random.default_rng(w)
    cw, ch = (w + 1) // 2, (h + 1) // 2
    wide = rng.integers(0, 256, (h + 3, w + 7), dtype=np.uint8)
    wide_uv = rng.integers(0, 256, (ch + 3, 2 * cw + 5), dtype=np.uint8)
    wide_u = rng.integers(0, 256, (ch + 1, cw + 3), dtype=np.uint8)
    wide_v = rng.integers(0, 256, (ch + 1, cw + 9), dtype=np.uint8)
    y, uv, u, v = wide[1:1 + h, 3:3 + w], wide_uv[3:3 + ch, 1:1 + 2 * cw], wide_u[1:, 1:1 + cw], wide_v[:ch, 5:5 + cw]

    def aligned(a):
        p = lumora.planar_array((a.shape[1], a.shape[0]), channels=1)
        p[:] = a
        return p

    for views, planes in ((((y, uv), {}), ((aligned(y), aligned(uv)), {})),
                          (((y, uv.reshape(ch, cw, 2)), {}), ((aligned(y), aligned(uv)), {})),
                          (((y,), {"u": u, "v": v}), ((aligned(y),), {"u": aligned(u), "v": aligned(v)}))):
        (pa, ka), (pb, kb) = views, planes
        before = [a.copy() for a in pa + tuple(ka.values())]
        for mode in ("stretch", "fit", "fill"):
            assert np.array_equal(lumora.process_yuv(*pa, size=size, mode=mode, rotate=90, **ka),
                                  lumora.process_yuv(*pb, size=size, mode=mode, rotate=90, **kb))
        assert all(np.array_equal(a, b) for a, b in zip(pa + tuple(ka.values()), before))


def test_planes_whose_rows_overlap_or_run_backwards_are_copied_first():
    rng = np.random.default_rng(5)
    y = rng.integers(0, 256, (40, 64), dtype=np.uint8)
    uv = rng.integers(0, 256, (20, 64), dtype=np.uint8)
    # Rows 32 bytes apart, each 64 long: every row overlaps the next.
    overlapping = np.lib.stride_tricks.as_strided(rng.integers(0, 256, 40 * 32 + 32, dtype=np.uint8),
                                                  shape=(40, 64), strides=(32, 1))
    for planes in ((overlapping, uv), (y[::-1], uv), (y, uv[::-1])):
        want = lumora.process_yuv(*(np.ascontiguousarray(p) for p in planes), size=(32, 20))
        assert np.array_equal(lumora.process_yuv(*planes, size=(32, 20)), want)
