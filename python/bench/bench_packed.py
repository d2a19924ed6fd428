"""Frames as they are in memory: (H, W, 3) arrays against the same job from
aligned planes, against OpenCV, on all cores against copying the inputs, the
fill of a photograph against its stretch, and the peak memory of one large
frame. Every contender of a table runs in the same process, interleaved.

    PYTHONPATH=build/python taskset -c 2 /usr/bin/python3 python/bench/bench_packed.py single
    PYTHONPATH=build/python taskset -c 2 /usr/bin/python3 python/bench/bench_packed.py opencv
    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_packed.py batch
    PYTHONPATH=build/python taskset -c 2 /usr/bin/python3 python/bench/bench_packed.py fill
    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_packed.py memory

"Hot" runs one frame again and again (it stays in the caches as far as it
fits); "cold" cycles through enough distinct frames (over 64 MiB) that each
call reads its frame from memory.
"""

import argparse
import concurrent.futures
import os
import pathlib
import resource
import time

import numpy as np

import lumora

PHOTO = pathlib.Path(__file__).resolve().parents[2] / "data" / "garden_960x600.png"
COLD_BYTES = 64 << 20


def photo_frame(w, h):
    """The sample photograph tiled (mirrored) to w x h, as (H, W, 3)."""
    p = lumora.read_image(PHOTO)
    tile = np.concatenate([p, p[:, ::-1]], axis=1)
    tile = np.concatenate([tile, tile[::-1]], axis=0)
    reps = (-(-h // tile.shape[0]), -(-w // tile.shape[1]), 1)
    return np.ascontiguousarray(np.tile(tile, reps)[:h, :w])


def frames(w, h, cold):
    base = photo_frame(w, h)
    n = max(2, COLD_BYTES // base.nbytes + 1) if cold else 1
    return [np.roll(base, 7 * i, axis=1) for i in range(n)]


def best_ms(fn, inputs, calls, repeats=5):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for i in range(calls):
            fn(inputs[i % len(inputs)])
        best = min(best, (time.perf_counter() - start) / calls)
    return best * 1e3


def planar_copy_of(img):
    h, w, _ = img.shape
    p = lumora.planar_array((w, h))
    p[:] = img
    return p


def bench_single():
    print("One thread, (H, W, 3) array against the same frame as a planar_array (ms per frame):")
    print(f"  {'job':34s} {'cache':5s} {'(H,W,3)':>8s} {'planes':>8s} {'ratio':>6s}")
    for (w, h) in ((1920, 1080), (3840, 2160)):
        for size, mode in (((224, 224), "stretch"), ((640, 640), "fit")):
            for cold in (False, True):
                packed = frames(w, h, cold)
                planes = [planar_copy_of(f) for f in packed]
                job = lambda img: lumora.process(img, size, layout="chw", mode=mode)
                calls = 3 * len(packed) if cold else 40
                t_packed = best_ms(job, packed, calls)
                t_planes = best_ms(job, planes, calls)
                name = f"{w}x{h} -> {size[0]}x{size[1]} {mode}"
                print(f"  {name:34s} {'cold' if cold else 'hot':5s} {t_packed:8.3f} {t_planes:8.3f}"
                      f" {t_packed / t_planes:6.2f}")


def bench_opencv():
    import cv2
    cv2.setNumThreads(1)
    print("One thread, 3840x2160 (H, W, 3) -> 224x224 CHW uint8 (ms per frame, hot):")
    img = photo_frame(3840, 2160)
    jobs = {
        "lumora.process": lambda f: lumora.process(f, (224, 224), layout="chw"),
        "cv2 INTER_AREA + transpose": lambda f: np.ascontiguousarray(
            cv2.resize(f, (224, 224), interpolation=cv2.INTER_AREA).transpose(2, 0, 1)),
        "cv2 INTER_LINEAR + transpose": lambda f: np.ascontiguousarray(
            cv2.resize(f, (224, 224), interpolation=cv2.INTER_LINEAR).transpose(2, 0, 1)),
    }
    times = {name: best_ms(fn, [img], 40) for name, fn in jobs.items()}
    ours = times["lumora.process"]
    for name, t in times.items():
        print(f"  {name:30s} {t:8.3f}   lumora is {t / ours:5.2f}x its speed")


def bench_batch(threads):
    print(f"64 frames 1920x1080 (H, W, 3) -> 224x224 CHW uint8 on {threads} threads (ms per batch):")
    base = photo_frame(1920, 1080)
    batch = [np.roll(base, 3 * i, axis=0) for i in range(64)]
    copies = [np.empty_like(f) for f in batch]
    pool = concurrent.futures.ThreadPoolExecutor(threads)

    def run(fn):
        best = float("inf")
        for _ in range(7):
            start = time.perf_counter()
            list(pool.map(fn, range(64)))
            best = min(best, time.perf_counter() - start)
        return best * 1e3

    def copy_one(i):
        np.copyto(copies[i], batch[i])

    def process_one(i):
        lumora.process(batch[i], (224, 224), layout="chw")

    t_copy = run(copy_one)
    t_proc = run(process_one)
    t_single = best_ms(lambda f: lumora.process(f, (224, 224), layout="chw"), batch, 64, 3)
    print(f"  copying every frame once        {t_copy:8.2f}")
    print(f"  lumora.process, one per thread  {t_proc:8.2f}   {t_proc / t_copy:5.2f}x the copy")
    print(f"  one thread, per frame           {t_single:8.3f}   {64 * t_single / t_proc:5.2f}x speed-up")


def bench_fill():
    print("One thread, 4000x3000 (H, W, 3) -> 224x224 CHW uint8 (ms per frame, hot):")
    img = photo_frame(4000, 3000)
    t_stretch = best_ms(lambda f: lumora.process(f, (224, 224), layout="chw"), [img], 20)
    t_fill = best_ms(lambda f: lumora.process(f, (224, 224), layout="chw", mode="fill"), [img], 20)
    print(f"  stretch {t_stretch:8.3f}")
    print(f"  fill    {t_fill:8.3f}   {t_fill / t_stretch:5.2f}x the stretch")


def bench_memory():
    # Built in place, so that the peak before the call is the frame itself.
    img = np.zeros((2160, 3840, 3), np.uint8)
    img[:, :, 0] = (np.arange(3840) % 251).astype(np.uint8)
    img[:, :, 1] = (np.arange(2160) % 241).astype(np.uint8)[:, None]
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    out = lumora.process(img, (224, 224), layout="chw")
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("3840x2160 (H, W, 3) -> 224x224 CHW: peak RSS grew by "
          f"{(after - before) / 1024:.1f} MiB over the process with the frame loaded "
          f"(frame {img.nbytes / 2**20:.1f} MiB, output {out.nbytes / 2**10:.0f} KiB)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("what", choices=["single", "opencv", "batch", "fill", "memory"])
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    if args.what == "batch":
        bench_batch(args.threads)
    else:
        {"single": bench_single, "opencv": bench_opencv, "fill": bench_fill,
         "memory": bench_memory}[args.what]()


if __name__ == "__main__":
    main()
