"""Raw Bayer frames from Python: lumora.Frame with bits and packing, and
the process options black_level, raw_gains and demosaic. Expected bytes
come from numpy formulas of the demosaics, with their own mirrored
borders and bit packing."""

import numpy as np
import pytest

import lumora

RNG = np.random.default_rng(30)
CELLS = {"bayer_rggb": "RGGB", "bayer_bggr": "BGGR", "bayer_grbg": "GRBG", "bayer_gbrg": "GBRG"}


def colour_masks(fmt, h, w):
    """(3, h, w) booleans: where R, G and B samples lie."""
    cell = CELLS[fmt]
    masks = np.zeros((3, h, w), bool)
    for i, c in enumerate(cell):
        masks["RGB".index(c), i // 2::2, i % 2::2] = True
    return masks


def to_8bit(samples, fmt, bits, black, gains):
    v = np.maximum(samples.astype(np.int64) - black, 0)
    if bits > 8:
        v = np.minimum(255, (v + (1 << (bits - 9))) >> (bits - 8))
    gain = np.zeros(samples.shape, np.int64)
    for c, m in enumerate(colour_masks(fmt, *samples.shape)):
        gain[m] = gains[c]
    return np.minimum(255, (v * gain + 128) >> 8)


def quad(v8, fmt):
    cell = CELLS[fmt]
    part = {i: v8[i // 2::2, i % 2::2] for i in range(4)}
    greens = [part[i] for i, c in enumerate(cell) if c == "G"]
    out = np.stack([part[cell.index("R")], (greens[0] + greens[1] + 1) >> 1,
                    part[cell.index("B")]], axis=-1)
    return out.astype(np.uint8)


K_G = np.array([[0, 0, -2, 0, 0], [0, 0, 4, 0, 0], [-2, 4, 8, 4, -2], [0, 0, 4, 0, 0],
                [0, 0, -2, 0, 0]])
K_ROW = np.array([[0, 0, 1, 0, 0], [0, -2, 0, -2, 0], [-2, 8, 10, 8, -2], [0, -2, 0, -2, 0],
                  [0, 0, 1, 0, 0]])
K_OPP = np.array([[0, 0, -3, 0, 0], [0, 4, 0, 4, 0], [-3, 0, 12, 0, -3], [0, 4, 0, 4, 0],
                  [0, 0, -3, 0, 0]])


def mhc(v8, fmt):
    h, w = v8.shape
    padded = np.pad(v8, 2, mode="reflect")  # -1 reads 1: the edge is not repeated

    def conv(k):
        return sum(k[i, j] * padded[i:i + h, j:j + w] for i in range(5) for j in range(5))

    est = {"G": conv(K_G), "row": conv(K_ROW), "col": conv(K_ROW.T), "opp": conv(K_OPP)}
    est = {k: np.clip((s + 8) >> 4, 0, 255) for k, s in est.items()}
    masks = colour_masks(fmt, h, w)
    r_rows = masks[0].any(axis=1)
    out = np.zeros((h, w, 3), np.int64)
    for c in range(3):
        out[..., c] = np.where(masks[c], v8, 0)
    green = masks[1]
    for c, other in ((0, 2), (2, 0)):
        own_rows = r_rows if c == 0 else ~r_rows
        out[..., c] += np.where(green & own_rows[:, None], est["row"], 0)
        out[..., c] += np.where(green & ~own_rows[:, None], est["col"], 0)
        out[..., c] += np.where(masks[other], est["opp"], 0)
    out[..., 1] += np.where(~green, est["G"], 0)
    return out.astype(np.uint8)


def pack_raw10(samples):
    h, w = samples.shape
    g = samples.reshape(h, w // 4, 4).astype(np.uint16)
    out = np.zeros((h, w // 4, 5), np.uint8)
    out[..., :4] = g >> 2
    out[..., 4] = sum((g[..., k] & 3) << (2 * k) for k in range(4))
    return out.reshape(h, w // 4 * 5)


def pack_raw12(samples):
    h, w = samples.shape
    g = samples.reshape(h, w // 2, 2).astype(np.uint16)
    out = np.zeros((h, w // 2, 3), np.uint8)
    out[..., :2] = g >> 4
    out[..., 2] = (g[..., 0] & 15) | ((g[..., 1] & 15) << 4)
    return out.reshape(h, w // 2 * 3)


@pytest.mark.parametrize("fmt", CELLS)
@pytest.mark.parametrize("bits", [8, 10, 12, 16])
def test_both_demosaics_match_the_formulas(fmt, bits):
    h, w = 26, 72
    samples = RNG.integers(0, 1 << bits, (h, w), dtype=np.uint16 if bits > 8 else np.uint8)
    black, gains = (1 << bits) // 16, (300, 256, 520)
    frame = lumora.Frame(samples, fmt, (w, h), bits=bits)
    v8 = to_8bit(samples, fmt, bits, black, gains)
    got = lumora.process(frame, (w, h), black_level=black, raw_gains=gains)
    assert np.array_equal(got, mhc(v8, fmt))
    got = lumora.process(frame, black_level=black, raw_gains=gains, demosaic="quad")
    assert np.array_equal(got, quad(v8, fmt))


@pytest.mark.parametrize("bits,pack", [(10, pack_raw10), (12, pack_raw12)])
def test_mipi_packing_reads_the_samples_of_their_containers(bits, pack):
    h, w = 12, 64
    samples = RNG.integers(0, 1 << bits, (h, w), dtype=np.uint16)
    packed = pack(samples)
    expected = lumora.process(lumora.Frame(samples, "bayer_grbg", (w, h), bits=bits), (40, 8))
    # Rows 7 bytes apart beyond their own, in bytes and in a memoryview.
    strided = np.zeros((h, packed.shape[1] + 7), np.uint8)
    strided[:, :packed.shape[1]] = packed
    for buf in (packed.tobytes(), memoryview(strided.reshape(-1))):
        stride = [packed.shape[1] + (7 if isinstance(buf, memoryview) else 0)]
        frame = lumora.Frame(buf, "bayer_grbg", (w, h), stride, bits=bits, packing="mipi")
        assert np.array_equal(lumora.process(frame, (40, 8)), expected)


def test_quad_defaults_to_its_half_size_picture():
    samples = RNG.integers(0, 256, (40, 64), dtype=np.uint8)
    frame = lumora.Frame(samples, "bayer_bggr", (64, 40))
    assert lumora.process(frame, demosaic="quad").shape == (20, 32, 3)
    assert lumora.process(frame, demosaic="quad", rotate=90).shape == (32, 20, 3)
    assert lumora.process(frame).shape == (40, 64, 3)
    assert lumora.Processor().process(frame, demosaic="quad").shape == (20, 32, 3)


def test_repr_names_the_samples():
    frame = lumora.Frame(bytes(64 * 40 * 5 // 4), "bayer_rggb", (64, 40), packing="mipi")
    assert frame.bits == 10
    assert "bits=10, packing='mipi'" in repr(frame)


@pytest.mark.parametrize("frame_args,options,error,match", [
    ((bytes(64 * 40 * 2), "bayer_rggb", (64, 40)), {"bits": 17}, ValueError, "9 to 16"),
    ((bytes(64 * 40 * 2), "bayer_rggb", (64, 40)), {"bits": 14, "packing": "mipi"}, ValueError,
     "10 or 12 MIPI"),
    ((bytes(64 * 40), "bayer_rggb", (64, 40)), {"packing": "raw"}, ValueError, "packing"),
    ((bytes(64 * 40), "bayer_rggb", (64, 40)), {"bits": 10}, ValueError, "holds 2560"),
    ((bytes(64 * 40), "bayer_rggb", (64, 40)), {"bits": True}, TypeError, "bits"),
    ((bytes(64 * 40 * 3 // 2), "nv12", (64, 40)), {"bits": 10}, ValueError, "not a Bayer"),
])
def test_frame_refusals(frame_args, options, error, match):
    with pytest.raises(error, match=match):
        lumora.Frame(*frame_args, **options)


@pytest.mark.parametrize("frame,options,error,match", [
    (("bayer_rggb", (64, 40), 10), {"black_level": 1023}, ValueError, "black level of 1023"),
    (("bayer_rggb", (64, 40), 10), {"black_level": -1}, ValueError, "black_level"),
    (("bayer_rggb", (64, 40), 10), {"raw_gains": (256, 4097, 0)}, ValueError, "0 to 4096"),
    (("bayer_rggb", (64, 40), 10), {"raw_gains": (1, 2)}, ValueError, "three gains"),
    (("bayer_rggb", (64, 40), 10), {"raw_gains": 5}, TypeError, "raw_gains"),
    (("bayer_rggb", (64, 40), 10), {"demosaic": "bilinear"}, ValueError, "demosaic"),
    (("bayer_rggb", (63, 40), 10), {}, ValueError, "even"),
    (("gray", (64, 40), 8), {"demosaic": "quad"}, ValueError, "apply to Bayer frames"),
])
def test_process_refusals(frame, options, error, match):
    fmt, (w, h), bits = frame
    args = {"bits": bits} if fmt.startswith("bayer") else {}
    f = lumora.Frame(bytes(w * h * 2), fmt, (w, h), **args)
    with pytest.raises(error, match=match):
        lumora.process(f, (32, 32), **options)
