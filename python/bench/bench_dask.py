"""lumora.dask.process_files on 200 photographs: a 4-worker LocalCluster
against a 1-worker one (one thread per worker), each started before the
clock and warmed up. The inputs are crops of ../shared/testdata, made in a
temporary folder.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_dask.py [--photos DIR] [--count 200]
"""

import argparse
import pathlib
import tempfile
import time

from dask.distributed import Client, LocalCluster

import lumora
from lumora.dask import process_files

TESTDATA = pathlib.Path(__file__).resolve().parents[3] / "shared" / "testdata"


def make_inputs(photos, folder, count):
    sources = [lumora.read_image(p) for p in sorted(photos.glob("*.png"))]
    paths = []
    for i in range(count):
        img = sources[i % len(sources)]
        h, w = img.shape[:2]
        # Crops of 60 to 100 % of each side, at shifting corners.
        ch, cw = h * (60 + i * 7 % 41) // 100, w * (60 + i * 13 % 41) // 100
        y, x = (h - ch) * (i % 5) // 4, (w - cw) * (i % 3) // 2
        path = folder / f"photo_{i:03d}.png"
        lumora.write_image(path, img[y:y + ch, x:x + cw])
        paths.append(str(path))
    return paths


def rate(paths, out_dir, workers, options):
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        process_files(paths[:workers * 2], out_dir / "warmup", client=client, **options)
        start = time.perf_counter()
        entries = process_files(paths, out_dir / "run", client=client, **options)
        elapsed = time.perf_counter() - start
    assert all(e["error"] is None and not e["skipped"] for e in entries)
    return len(paths) / elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--photos", type=pathlib.Path, default=TESTDATA)
    ap.add_argument("--count", type=int, default=200)
    args = ap.parse_args()
    options = {"size": (224, 224), "gamma": 1.2}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "in").mkdir()
        paths = make_inputs(args.photos, tmp / "in", args.count)
        megapixels = sum(lumora.read_image(p).shape[0] * lumora.read_image(p).shape[1]
                         for p in paths[:20]) / 20 / 1e6
        print(f"{len(paths)} PNG photographs, {megapixels:.1f} MP on average, to 224x224 with gamma 1.2")
        one = rate(paths, tmp / "w1", 1, options)
        four = rate(paths, tmp / "w4", 4, options)
        print(f"  1 worker : {one:6.1f} files/s")
        print(f"  4 workers: {four:6.1f} files/s  ({four / one:.2f}x)")


if __name__ == "__main__":
    main()
