"""Video files to 224x224 normalized float32 CHW tensors: lumora.VideoReader
beside PyAV (python3-av) and OpenCV (python3-opencv), side by side in one
run, on a 10-second 1920x1080 H.264 clip made by ffmpeg from the sample
photograph (panned and zoomed, so it really compresses; groups of 30,
B-frames).

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_video.py [--cpus 2-3] [--cores 4-7]

The one-decode-thread routes run on the two cores --cpus: PyAV's routes
use one of them, the reader its decode thread and, beside it, the thread
its pipeline runs on while the next frame decodes. The automatic-thread
routes and the many-video runs use --cores. Each figure is the median of --repeat
runs over the whole clip, per frame. Then get_batch of 16 sorted random
indices against PyAV seeking to each index's key frame and decoding forward
(both to the same tensors, through process_yuv for PyAV), with the frames
compared; the reader's frames against PyAV's decoding of every frame in
order; and many videos on --cores workers: lumora.dask.process_videos
against a process pool of PyAV + OpenCV, in frames per second.
"""

import argparse
import multiprocessing
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

import av
import cv2
import numpy as np

import lumora

PHOTO = pathlib.Path(__file__).resolve().parents[2] / "data" / "garden_960x600.png"
SIZE = (224, 224)
MEAN = np.array([0.485, 0.456, 0.406], np.float32)
STD = np.array([0.229, 0.224, 0.225], np.float32)
TENSOR = {"dtype": "float32", "mean": tuple(MEAN), "std": tuple(STD)}
CHUNK = 16


def make_clip(path, seconds, size="1920x1080"):
    frames = 30 * seconds
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-i", str(PHOTO), "-vf",
         f"zoompan=z='1+0.002*on':x='on*1.5':y='on*0.7':d=1:s={size}:fps=30", "-frames:v",
         str(frames), "-c:v", "libx264", "-preset", "medium", "-g", "30", "-bf", "2",
         "-pix_fmt", "yuv420p", str(path)], check=True)
    return str(path)


def pyav_frames(path, threads):
    container = av.open(path)
    stream = container.streams.video[0]
    stream.thread_type = "AUTO" if threads is None else "SLICE"
    stream.codec_context.thread_count = 0 if threads is None else threads
    return container, container.decode(stream)


def planes_of(frame):
    """The decoder's Y, U and V planes, as views without their padding."""
    w, h = frame.width, frame.height
    out = []
    for plane, (pw, ph) in zip(frame.planes, ((w, h), (w // 2, h // 2), (w // 2, h // 2))):
        rows = np.frombuffer(plane, np.uint8).reshape(-1, plane.line_size)
        out.append(rows[:ph, :pw])
    return out


def cv2_tensor(rgb):
    small = cv2.resize(rgb, SIZE, interpolation=cv2.INTER_AREA)
    return ((small.astype(np.float32) / 255 - MEAN) / STD).transpose(2, 0, 1)


def over_frames(per_frame):
    """A PyAV route: decode the clip, per_frame(frame, out) on each frame."""
    def route(path, threads):
        container, frames = pyav_frames(path, threads)
        out = np.empty((3,) + SIZE[::-1], np.float32)
        n = 0
        for f in frames:
            per_frame(f, out)
            n += 1
        container.close()
        return n
    return route


def yuv_tensor(frame, out):
    y, u, v = planes_of(frame)
    lumora.process_yuv(y, u=u, v=v, size=SIZE, matrix="bt709", out=out, **TENSOR)


route_decode = over_frames(lambda f, out: None)
route_cv2 = over_frames(lambda f, out: cv2_tensor(f.to_ndarray(format="rgb24")))
route_process = over_frames(
    lambda f, out: lumora.process(f.to_ndarray(format="rgb24"), SIZE, out=out, **TENSOR))
route_process_yuv = over_frames(yuv_tensor)


def route_reader(path, threads):
    reader = lumora.VideoReader(path, size=SIZE, decode_threads=threads, **TENSOR)
    n = len(reader)
    out = np.empty((CHUNK, 3) + SIZE[::-1], np.float32)
    for first in range(0, n, CHUNK):
        count = min(CHUNK, n - first)
        reader.get_batch(range(first, first + count), out=out[:count])
    return n


def per_frame_ms(route, path, threads, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        n = route(path, threads)
        times.append((time.perf_counter() - start) / n * 1e3)
    return statistics.median(times)


def pyav_seek_batch(path, indices, pts):
    """Each index: seek to its key frame, decode forward to it, process_yuv."""
    container, _ = pyav_frames(path, 1)
    stream = container.streams.video[0]
    out = np.empty((len(indices), 3) + SIZE[::-1], np.float32)
    for k, i in enumerate(indices):
        container.seek(pts[i], backward=True, any_frame=False, stream=stream)
        for f in container.decode(stream):
            if f.pts == pts[i]:
                yuv_tensor(f, out[k])
                break
    container.close()
    return out


def in_order_tensors(path):
    container, frames = pyav_frames(path, None)
    out = []
    for f in frames:
        out.append(np.empty((3,) + SIZE[::-1], np.float32))
        yuv_tensor(f, out[-1])
    container.close()
    return out


def presentation_pts(path):
    container, frames = pyav_frames(path, None)
    pts = [f.pts for f in frames]
    container.close()
    return pts


def pyav_cv2_video(job):
    """One video of the pool route: every frame to a tensor, one .npy."""
    path, out = job
    cv2.setNumThreads(1)
    container, frames = pyav_frames(path, 1)
    stack = np.stack([cv2_tensor(f.to_ndarray(format="rgb24")) for f in frames])
    container.close()
    np.save(out, stack)
    return len(stack)


def many_videos(paths, folder, workers):
    from dask.distributed import Client, LocalCluster
    from lumora.dask import process_videos

    results = {}
    with multiprocessing.get_context("spawn").Pool(workers) as pool:
        pool.map(pyav_cv2_video, [(paths[0], str(folder / "warm.npy"))] * workers)
        start = time.perf_counter()
        n = sum(pool.map(pyav_cv2_video,
                         [(p, str(folder / f"pool_{k}.npy")) for k, p in enumerate(paths)]))
        results["PyAV rgb24 + cv2.resize INTER_AREA + normalize, process pool"] = (
            n / (time.perf_counter() - start))
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        process_videos(paths[:workers], folder / "warm", client=client, size=SIZE, **TENSOR)
        start = time.perf_counter()
        entries = process_videos(paths, folder / "dask", client=client, size=SIZE, **TENSOR)
        elapsed = time.perf_counter() - start
    assert all(e["error"] is None and not e["skipped"] for e in entries), entries
    results["lumora.dask.process_videos"] = sum(e["frames"] for e in entries) / elapsed
    return results


def cpu_list(text):
    cores = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cores.update(range(int(lo), int(hi or lo) + 1))
    return cores


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cpus", type=cpu_list, default=cpu_list("2-3"),
                    help="the cores of the one-decode-thread routes")
    ap.add_argument("--cores", type=cpu_list, default=cpu_list("4-7"),
                    help="the cores of the automatic-thread routes and the many-video runs")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--videos", type=int, default=16, help="clips of the many-video run")
    args = ap.parse_args()
    cv2.setNumThreads(1)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        clip = make_clip(tmp / "clip_1080p.mp4", 10)
        print(f"{clip}: 1920x1080 H.264, 300 frames; to {SIZE[0]}x{SIZE[1]} float32 CHW, "
              "ImageNet mean and std")

        os.sched_setaffinity(0, args.cpus)
        print(f"\nSequential, one decode thread, cores {sorted(args.cpus)} (ms per frame, median "
              f"of {args.repeat}):")
        routes = [("PyAV decode only", route_decode),
                  ("PyAV rgb24 + cv2.resize INTER_AREA + numpy normalize", route_cv2),
                  ("PyAV rgb24 + lumora.process", route_process),
                  ("PyAV I420 planes + lumora.process_yuv", route_process_yuv),
                  ("lumora.VideoReader", route_reader)]
        one = {name: per_frame_ms(route, clip, 1, args.repeat) for name, route in routes}
        for name, ms in one.items():
            print(f"  {name:55s} {ms:6.2f} ms")
        decode = one["PyAV decode only"]
        reader = one["lumora.VideoReader"]
        print(f"  VideoReader / decode only: {reader / decode:.2f}x; "
              f"the cv2 recipe / VideoReader: {one[routes[1][0]] / reader:.2f}x")

        os.sched_setaffinity(0, args.cores)
        print(f"\nSequential, automatic decode threads, {len(args.cores)} cores:")
        auto = {name: per_frame_ms(route, clip, None, args.repeat)
                for name, route in (routes[0], routes[4])}
        for name, ms in auto.items():
            print(f"  {name:55s} {ms:6.2f} ms")
        print(f"  VideoReader, one thread / automatic: {reader / auto['lumora.VideoReader']:.2f}x")

        os.sched_setaffinity(0, args.cpus)
        pts = presentation_pts(clip)
        indices = sorted(random.Random(29).sample(range(len(pts)), 16))
        reader16 = lumora.VideoReader(clip, size=SIZE, decode_threads=1, **TENSOR)
        seek_ms, batch_ms = [], []
        for _ in range(args.repeat):
            start = time.perf_counter()
            theirs = pyav_seek_batch(clip, indices, pts)
            seek_ms.append((time.perf_counter() - start) * 1e3)
            start = time.perf_counter()
            ours = reader16.get_batch(indices)
            batch_ms.append((time.perf_counter() - start) * 1e3)
        print(f"\nget_batch of 16 sorted random indices, one decode thread, cores "
              f"{sorted(args.cpus)}:")
        print(f"  PyAV seek to each key frame + decode forward + process_yuv "
              f"{statistics.median(seek_ms):8.1f} ms")
        print(f"  lumora.VideoReader.get_batch {'':30s}{statistics.median(batch_ms):8.1f} ms")
        print(f"  same frames as PyAV's: {np.array_equal(ours, theirs)}")

        os.sched_setaffinity(0, args.cores)
        every = in_order_tensors(clip)
        exact = lumora.VideoReader(clip, size=SIZE, **TENSOR)
        check = sorted(random.Random(7).sample(range(len(every)), 48))
        same = all(np.array_equal(a, every[i]) for a, i in zip(exact.get_batch(check), check))
        print(f"  48 random frames equal to PyAV's in-order decode: {same} "
              f"({len(every)} frames decoded in order)")

        shorts = [make_clip(tmp / f"short_{k}.mp4", 2, "1280x720") for k in range(2)]
        paths = [shorts[k % 2] for k in range(args.videos)]
        print(f"\n{args.videos} videos of 2 s at 1280x720 on {len(args.cores)} worker processes "
              "(one thread each), frames per second:")
        for name, fps in many_videos(paths, tmp, len(args.cores)).items():
            print(f"  {name:62s} {fps:7.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
