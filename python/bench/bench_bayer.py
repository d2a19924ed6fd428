"""Raw Bayer frames against OpenCV, one thread, every contender in the same
process, interleaved round by round (best of the rounds, hot):

- 4000x3000 RGGB 8-bit to a 224x224 float32 CHW tensor, ImageNet-normalized:
  ours with demosaic "mhc" and "quad" against cv2.cvtColor(COLOR_BayerRG2RGB)
  + cv2.resize(INTER_AREA) + the normalization in numpy;
- 4056x3040 (a 12 MP sensor) to 640x640 fit uint8: MIPI RAW10, RAW12 and
  16-bit containers against the same frame in 8 bits.

    PYTHONPATH=build/python taskset -c 3 /usr/bin/python3 python/bench/bench_bayer.py
"""

import argparse
import time

import numpy as np

import lumora

MEAN = np.array([0.485, 0.456, 0.406], np.float32)
STD = np.array([0.229, 0.224, 0.225], np.float32)


def samples(w, h, bits, seed=30):
    rng = np.random.default_rng(seed)
    # A smooth scene with noise, as a sensor sees it, rather than pure noise.
    y, x = np.mgrid[0:h, 0:w]
    scene = (np.sin(x / 97.0) + np.cos(y / 61.0) + 2) / 4 * ((1 << bits) - 1)
    noise = rng.normal(0, (1 << bits) / 64, (h, w))
    return np.clip(scene + noise, 0, (1 << bits) - 1).astype(np.uint16)


def raw10(v):
    h, w = v.shape
    g = v.reshape(h, w // 4, 4)
    out = np.empty((h, w // 4, 5), np.uint8)
    out[..., :4] = g >> 2
    out[..., 4] = (g[..., 0] & 3) | (g[..., 1] & 3) << 2 | (g[..., 2] & 3) << 4 | (g[..., 3] & 3) << 6
    return out.reshape(h, -1)


def raw12(v):
    h, w = v.shape
    g = v.reshape(h, w // 2, 2)
    out = np.empty((h, w // 2, 3), np.uint8)
    out[..., :2] = g >> 4
    out[..., 2] = (g[..., 0] & 15) | (g[..., 1] & 15) << 4
    return out.reshape(h, -1)


def rounds(contenders, repeats, calls):
    """Best ms per call of each contender, the contenders taking turns."""
    best = {name: float("inf") for name in contenders}
    for _ in range(repeats):
        for name, fn in contenders.items():
            start = time.perf_counter()
            for _ in range(calls):
                fn()
            best[name] = min(best[name], (time.perf_counter() - start) / calls * 1e3)
    return best


def tensor_job(repeats, calls):
    import cv2
    cv2.setNumThreads(1)
    raw = samples(4000, 3000, 8).astype(np.uint8)
    frame = lumora.Frame(raw, "bayer_rggb", (4000, 3000))
    proc = lumora.Processor()
    opts = dict(dtype="float32", mean=tuple(MEAN), std=tuple(STD))

    def opencv():
        rgb = cv2.cvtColor(raw, cv2.COLOR_BayerRG2RGB)
        small = cv2.resize(rgb, (224, 224), interpolation=cv2.INTER_AREA)
        x = (small.astype(np.float32) / 255 - MEAN) / STD
        return np.ascontiguousarray(x.transpose(2, 0, 1))

    best = rounds({
        "opencv": opencv,
        "mhc": lambda: proc.process(frame, (224, 224), **opts),
        "quad": lambda: proc.process(frame, (224, 224), demosaic="quad", **opts),
    }, repeats, calls)
    print("4000x3000 RGGB 8-bit -> 224x224 float32 CHW, one thread (best ms per frame)")
    print(f"  cvtColor + resize INTER_AREA + normalize  {best['opencv']:8.2f}")
    for m in ("mhc", "quad"):
        print(f"  lumora demosaic={m:<5}                    {best[m]:8.2f}   "
              f"{best['opencv'] / best[m]:5.1f}x")


def depth_job(repeats, calls):
    w, h = 4056, 3040
    v10 = samples(w, h, 10)
    v12 = samples(w, h, 12)
    frames = {
        "8-bit": lumora.Frame((v10 >> 2).astype(np.uint8), "bayer_rggb", (w, h)),
        "RAW10": lumora.Frame(raw10(v10), "bayer_rggb", (w, h), packing="mipi"),
        "RAW12": lumora.Frame(raw12(v12), "bayer_rggb", (w, h), bits=12, packing="mipi"),
        "16-bit containers, 12 bits": lumora.Frame(v12, "bayer_rggb", (w, h), bits=12),
    }
    proc = lumora.Processor()
    best = rounds({name: (lambda f=f: proc.process(f, (640, 640), mode="fit"))
                   for name, f in frames.items()}, repeats, calls)
    print("4056x3040 RGGB -> 640x640 fit uint8, demosaic mhc, one thread (best ms per frame)")
    for name, ms in best.items():
        print(f"  {name:<28} {ms:8.2f}   {ms / best['8-bit']:5.2f}x the 8-bit frame")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--repeats", type=int, default=7)
    p.add_argument("--calls", type=int, default=5)
    a = p.parse_args()
    tensor_job(a.repeats, a.calls)
    depth_job(a.repeats, a.calls)


if __name__ == "__main__":
    main()
