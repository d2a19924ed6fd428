"""One frame on several native threads: lumora.process of one 3840x2160
(H, W, 3) frame to a 640x640 letterboxed float32 tensor with threads=1, 2,
4 and 8, side by side in one run (each count's best of the repeats).

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_frame_threads.py
"""

import argparse
import pathlib
import time

import numpy as np

import lumora

PHOTO = pathlib.Path(__file__).resolve().parents[2] / "data" / "garden_960x600.png"


def frame_4k():
    """The sample photograph zoomed to 3840x2160, as a camera's (H, W, 3) frame."""
    return lumora.scale(lumora.read_image(PHOTO), (3840, 2160))


def best_per_call(fn, calls, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=7)
    ap.add_argument("--calls", type=int, default=50)
    args = ap.parse_args()
    frame = frame_4k()
    out = np.empty((3, 640, 640), np.float32)
    print("kernel set:", lumora.kernel_set_name())
    print("lumora.process 3840x2160 (H, W, 3) -> 640x640 fit, float32 CHW "
          f"(best of {args.repeats} x {args.calls} calls):")
    print("| threads | ms per frame | vs threads=1 |")
    print("|---:|---:|---:|")
    counts = (1, 2, 4, 8)
    best = {n: float("inf") for n in counts}
    for _ in range(args.repeats):  # every count in each repeat, side by side
        for n in counts:
            call = lambda: lumora.process(frame, (640, 640), mode="fit", dtype="float32",
                                          out=out, threads=n)
            call()  # the pipeline's threads and memory for this count
            best[n] = min(best[n], best_per_call(call, args.calls, 1))
    for n in counts:
        print(f"| {n} | {best[n] * 1e3:.2f} | {best[1] / best[n]:.1f}x |")


if __name__ == "__main__":
    main()
