"""Network tensors from Python: the library's own tensor stage against the
ways users build them today, side by side in one run.

    PYTHONPATH=build/python taskset -c 2 /usr/bin/python3 python/bench/bench_tensor.py single
    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_tensor.py batch
    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_tensor.py all --json out.json

`single` runs one thread (pin it with taskset); `batch` runs 64 frames on
every core this process may use. Each figure is the median of `--repeats`
timed runs after a warm-up, in milliseconds (microseconds for the small
frames). python/bench/plot_tensor.py draws the figure of docs/performance/ from the
JSON. Peers missing here (OpenCV, torch, torchvision) are reported as
skipped.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import statistics
import sys
import time

import numpy as np

import lumora

PHOTO = pathlib.Path("/work/shared/testdata/evening_glow_boats.png")
FALLBACK = pathlib.Path(__file__).resolve().parents[2] / "data" / "garden_960x600.png"
MEAN = (0.485, 0.456, 0.406)
STD = (0.229, 0.224, 0.225)
MEAN_NP = np.array(MEAN, np.float32)[:, None, None]
STD_NP = np.array(STD, np.float32)[:, None, None]

try:
    import cv2
except ImportError:
    cv2 = None
try:
    import torch
    import torchvision.transforms as T
    from PIL import Image
except ImportError:
    torch = None


def frame(width, height):
    """A photograph at width x height (a centre crop, scaled when the photo is smaller)."""
    photo = lumora.read_image(PHOTO if PHOTO.exists() else FALLBACK)
    h, w = photo.shape[:2]
    if w < width or h < height:
        f = max(width / w, height / h)
        photo = lumora.scale(photo, (int(np.ceil(w * f)), int(np.ceil(h * f))), filter="cubic")
        h, w = photo.shape[:2]
    y, x = (h - height) // 2, (w - width) // 2
    return np.ascontiguousarray(photo[y:y + height, x:x + width])


def median_time(fn, repeats, calls=1):
    fn()  # warm-up
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        times.append((time.perf_counter() - start) / calls)
    return statistics.median(times)


# One frame to a normalized float32 CHW tensor, by each contender.

def lumora_fused(img, size, **kw):
    return lambda: lumora.process(img, size, layout="chw", dtype="float32", mean=MEAN, std=STD, **kw)


def lumora_numpy(img, size, **kw):
    def run():
        u8 = lumora.process(img, size, layout="chw", **kw)
        return (u8.astype(np.float32) / np.float32(255) - MEAN_NP) / STD_NP
    return run


def opencv_area_blob(img, size):
    def run():
        small = cv2.resize(img, size, interpolation=cv2.INTER_AREA)
        blob = cv2.dnn.blobFromImage(small, 1 / 255, mean=tuple(m * 255 for m in MEAN))
        return blob / STD_NP
    return run


def opencv_linear_blob(img, size):
    def run():
        blob = cv2.dnn.blobFromImage(img, 1 / 255, size, mean=tuple(m * 255 for m in MEAN))
        return blob / STD_NP
    return run


def torchvision_pil(img, size):
    pil = Image.fromarray(img)
    t = T.Compose([T.Resize(size[::-1], antialias=True), T.ToTensor(), T.Normalize(MEAN, STD)])
    return lambda: t(pil)


def torchvision_tensor(img, size):
    u8 = torch.from_numpy(img).permute(2, 0, 1).contiguous()
    resize = T.Resize(size[::-1], antialias=True)
    norm = T.Normalize(MEAN, STD)
    return lambda: norm(resize(u8).float().div_(255))


def single_cases():
    """(group, contender, callable); one thread each."""
    cases = []
    for w, h in ((1920, 1080), (3840, 2160)):
        img = frame(w, h)
        group = f"{w}x{h} -> 224x224 float32"
        cases += [(group, "lumora.process(dtype=float32)", lumora_fused(img, (224, 224))),
                  (group, "lumora.process + numpy", lumora_numpy(img, (224, 224)))]
        if cv2 is not None:
            cases.append((group, "OpenCV INTER_AREA + blobFromImage + /std",
                          opencv_area_blob(img, (224, 224))))
        if torch is not None:
            cases += [(group, "torchvision Resize(antialias) + ToTensor + Normalize, PIL",
                       torchvision_pil(img, (224, 224))),
                      (group, "torchvision Resize(antialias) + Normalize, uint8 tensor",
                       torchvision_tensor(img, (224, 224)))]
    img = frame(1920, 1080)
    group = "1920x1080 -> 640x640 letterbox float32"
    cases += [(group, "lumora.process(dtype=float32)", lumora_fused(img, (640, 640), mode="fit")),
              (group, "lumora.process + numpy", lumora_numpy(img, (640, 640), mode="fit"))]
    group = "224x224 result: normalization alone"
    u8 = lumora.process(img, (224, 224), layout="chw")
    cases.append((group, "numpy (x / 255 - mean) / std",
                  lambda: (u8.astype(np.float32) / np.float32(255) - MEAN_NP) / STD_NP))
    return cases


def small_cases():
    img = np.random.default_rng(1).integers(0, 256, (64, 64, 3), dtype=np.uint8)
    group = "64x64 -> 32x32 (us per call)"
    cases = [(group, "lumora.process", lambda: lumora.process(img, (32, 32))),
             (group, "lumora.process layout=chw", lambda: lumora.process(img, (32, 32), layout="chw"))]
    if cv2 is not None:
        cases.append((group, "OpenCV resize INTER_AREA + transpose", lambda: np.ascontiguousarray(
            cv2.resize(img, (32, 32), interpolation=cv2.INTER_AREA).transpose(2, 0, 1))))
    return cases


def batch_cases(threads):
    frames = [frame(1920, 1080) for _ in range(1)] * 64
    frames = [f.copy() for f in frames]  # 64 distinct buffers, as a decoder would give
    group = f"64 x 1920x1080 -> (64, 3, 224, 224), {threads} threads"
    pool = concurrent.futures.ThreadPoolExecutor(threads)
    cases = [(group, "lumora.process_batch float32",
              lambda: lumora.process_batch(frames, (224, 224), threads=threads, dtype="float32",
                                           mean=MEAN, std=STD)),
             (group, "lumora.process_batch uint8",
              lambda: lumora.process_batch(frames, (224, 224), threads=threads, layout="chw"))]

    def lumora_threads_numpy():
        u8 = list(pool.map(lambda f: lumora.process(f, (224, 224), layout="chw"), frames))
        return (np.stack(u8).astype(np.float32) / np.float32(255) - MEAN_NP) / STD_NP
    cases.append((group, "lumora.process on Python threads + numpy", lumora_threads_numpy))
    if cv2 is not None:
        cv2.setNumThreads(1)  # the Python threads are the parallelism, as for the others

        def opencv_area():
            small = list(pool.map(
                lambda f: cv2.resize(f, (224, 224), interpolation=cv2.INTER_AREA), frames))
            return cv2.dnn.blobFromImages(small, 1 / 255, mean=tuple(m * 255 for m in MEAN)) / STD_NP

        def opencv_linear():
            blobs = list(pool.map(lambda f: cv2.dnn.blobFromImage(
                f, 1 / 255, (224, 224), mean=tuple(m * 255 for m in MEAN)), frames))
            return np.concatenate(blobs) / STD_NP
        cases += [(group, "OpenCV INTER_AREA + blobFromImages + /std, Python threads", opencv_area),
                  (group, "OpenCV blobFromImage INTER_LINEAR per frame + /std, Python threads",
                   opencv_linear)]
    return cases


def run(cases, repeats, calls, scale, unit):
    results = []
    for group, name, fn in cases:
        t = median_time(fn, repeats, calls) * scale
        results.append({"group": group, "name": name, "time": t, "unit": unit})
        print(f"{group:48s} {name:62s} {t:9.3f} {unit}", flush=True)
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("what", choices=["single", "small", "batch", "all"])
    ap.add_argument("--repeats", type=int, default=15)
    ap.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--json", help="write the results here")
    args = ap.parse_args()
    print(f"kernel set {lumora.kernel_set_name()}; OpenCV {'yes' if cv2 else 'skipped'}; "
          f"torchvision {'yes' if torch else 'skipped'}", file=sys.stderr)
    if torch is not None:
        torch.set_num_threads(1)
    results = []
    if args.what in ("single", "all"):
        results += run(single_cases(), args.repeats, 1, 1e3, "ms")
    if args.what in ("small", "all"):
        results += run(small_cases(), args.repeats, 2000, 1e6, "us")
    if args.what in ("batch", "all"):
        results += run(batch_cases(args.threads), args.repeats, 1, 1e3, "ms")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(results, indent=1))


if __name__ == "__main__":
    main()
