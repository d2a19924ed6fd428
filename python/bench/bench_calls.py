"""Per-call cost of lumora.scale and the throughput of Processor.process
from several Python threads, each with its own processor.

    PYTHONPATH=build/python taskset -c 2 /usr/bin/python3 python/bench/bench_calls.py scale
    PYTHONPATH=build/python taskset -c 0-7 /usr/bin/python3 python/bench/bench_calls.py threads

Compare the scale figures with the same C++ call, run on the same core:
    taskset -c 2 build/bench/bench_shrink --benchmark_filter='BM_Shrink/640/480/224/224'
"""

import argparse
import pathlib
import threading
import time

import numpy as np

import lumora

PHOTO = pathlib.Path(__file__).resolve().parents[2] / "data" / "garden_960x600.png"


def best_per_call(fn, calls, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def bench_scale(repeats):
    plane = lumora.read_image(PHOTO)[:480, :640, 1].copy()
    in_place = lumora.planar_array((640, 480), channels=1)
    in_place[:] = plane
    unaligned = np.empty(640 * 480 + 1, np.uint8)[1:].reshape(480, 640)
    unaligned[:] = plane
    print("lumora.scale 640x480 -> 224x224, bilinear, edge extend (best of %d):" % repeats)
    for name, img in (("in place (planar_array)", in_place), ("copied (unaligned array)", unaligned)):
        us = best_per_call(lambda: lumora.scale(img, (224, 224)), 2000, repeats) * 1e6
        print(f"  {name:28s} {us:7.1f} us per call")


def bench_threads(seconds):
    photo = lumora.read_image(PHOTO)
    interleaved = photo[:480, :640].copy()
    in_place = lumora.planar_array((640, 480))
    in_place[:] = interleaved
    for name, frame in (("(H, W, 3) array, split into planes", interleaved),
                        ("planar_array, read in place", in_place)):
        bench_thread_counts(name, frame, seconds)


def bench_thread_counts(name, frame, seconds):
    print(f"Processor.process 640x480 -> 224x224 RGB888, gamma 1.2, {name}, one processor per thread:")
    base = None
    for n in (1, 2, 4, 8):
        counts = [0] * n
        stop = threading.Event()

        def work(k):
            p = lumora.Processor(gamma=1.2)
            while not stop.is_set():
                p.process(frame, (224, 224))
                counts[k] += 1

        threads = [threading.Thread(target=work, args=(k,)) for k in range(n)]
        for t in threads:
            t.start()
        time.sleep(0.3)
        begin = sum(counts)
        start = time.perf_counter()
        time.sleep(seconds)
        done = sum(counts) - begin
        elapsed = time.perf_counter() - start
        stop.set()
        for t in threads:
            t.join()
        rate = done / elapsed
        base = base or rate
        print(f"  {n} thread(s): {rate:8.0f} frames/s  ({rate / base:.2f}x)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=("scale", "threads", "all"), nargs="?", default="all")
    ap.add_argument("--repeats", type=int, default=7)
    ap.add_argument("--seconds", type=float, default=2.0)
    args = ap.parse_args()
    print("kernel set:", lumora.kernel_set_name())
    if args.what in ("scale", "all"):
        bench_scale(args.repeats)
    if args.what in ("threads", "all"):
        bench_threads(args.seconds)


if __name__ == "__main__":
    main()
