#!/usr/bin/python3
"""Draws the comparison figures of docs/performance/ from bench_compare's output.

    plot_compare.py COMPARE_JSON ZONE_PLATE_DIR OUT_DIR

COMPARE_JSON is bench_compare's --benchmark_out (--benchmark_out_format=json);
benchmarks are named "case/library/mode", mode "hot" or "cold". Writes
OUT_DIR/compare_ratios.png: per case, the time of each peer library divided
by ours (above 1: we are faster), hot and cold, and the read-once-write-once
bound divided by ours (how close we are to the memory traffic alone).

ZONE_PLATE_DIR holds zone_plate_shrinks' PGM files. Writes
OUT_DIR/zone_plate_3to1.png: the same quarter of each 3:1 shrink side by
side, one output pixel per screen pixel, so that aliasing shows as false rings.
"""

import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

MODES = ("hot", "cold")
PEER_COLOURS = {"OpenCV": "#4c72b0", "libyuv": "#dd8452", "swscale": "#55a868"}
BOUND = "bound"


def median_times(path):
    """{(case, library, mode): seconds}: the median of the repetitions, or the
    single run when there were none."""
    with open(path) as f:
        report = json.load(f)
    single, median = {}, {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            continue
        parts = b["run_name"].split("/")
        if len(parts) < 3 or parts[2] not in MODES:
            continue
        key = tuple(parts[:3])
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        t = b["real_time"] * scale
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                median[key] = t
        else:
            single.setdefault(key, t)
    single.update(median)
    return single


def cases_in_order(times):
    seen = []
    for case, _, _ in times:
        if case not in seen:
            seen.append(case)
    return sorted(seen, key=lambda c: (int(c.split()[0]) if c.split()[0].isdigit() else 999, c))


def draw_ratios(times, out_path):
    cases = [c for c in cases_in_order(times) if any((c, "ours", m) in times for m in MODES)]
    peers = [p for p in PEER_COLOURS if any(k[1] == p for k in times)]
    fig, axes = plt.subplots(1, 2, figsize=(13, 0.55 * len(cases) + 1.6), sharey=True)
    bar_h = 0.8 / max(1, len(peers))
    for ax, mode in zip(axes, MODES):
        for i, case in enumerate(cases):
            ours = times.get((case, "ours", mode))
            if not ours:
                continue
            for j, peer in enumerate(peers):
                t = times.get((case, peer, mode))
                if t:
                    y = i - 0.4 + bar_h * (j + 0.5)
                    ax.barh(y, t / ours, height=bar_h * 0.9, color=PEER_COLOURS[peer], label=peer)
            bound = times.get((case, BOUND, mode))
            if bound:
                ax.plot([bound / ours] * 2, [i - 0.42, i + 0.42], color="black", lw=2,
                        label="read-once-write-once bound")
        ax.axvline(1.0, color="grey", lw=1, ls="--")
        ax.set_xscale("log")
        ax.set_xlabel("time of the other / our time (above 1: ours faster)")
        ax.set_title(f"{mode}: {'input in cache' if mode == 'hot' else 'input and output from memory'}")
        ax.grid(axis="x", which="both", alpha=0.3)
        ax.set_yticks(range(len(cases)))
        ax.set_yticklabels(cases, fontsize=8)
    axes[0].invert_yaxis()  # case 1 on top; the axes share y, so once
    unique = {}  # one legend entry per label, from both panels
    for ax in axes:
        handles, labels = ax.get_legend_handles_labels()
        unique.update(zip(labels, handles))
    fig.legend(unique.values(), unique.keys(), loc="lower center", ncol=len(unique), frameon=False)
    fig.suptitle("bench_compare, one thread: each library against ours, per case")
    fig.tight_layout(rect=(0, 0.06, 1, 0.97))
    fig.savefig(out_path, dpi=100)
    plt.close(fig)


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P5" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PGM")
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data, dtype=np.uint8, count=w * h, offset=pos + 1).reshape(h, w)


SHRINKS = (("ours", "ours"), ("opencv_linear", "OpenCV INTER_LINEAR"),
           ("opencv_area", "OpenCV INTER_AREA"), ("libyuv_box", "libyuv kFilterBox"),
           ("swscale_area", "swscale SWS_AREA"))


def draw_zone_plates(directory, out_path):
    shown = [(label, read_pgm(os.path.join(directory, f + ".pgm")))
             for f, label in SHRINKS if os.path.exists(os.path.join(directory, f + ".pgm"))]
    if not shown:
        raise SystemExit(f"no shrinks in {directory}")
    size = shown[0][1].shape[0]
    crop = size // 2  # the quarter from the centre to the lower right corner
    dpi = 100
    fig, axes = plt.subplots(1, len(shown), figsize=(len(shown) * (crop + 16) / dpi, (crop + 70) / dpi),
                             dpi=dpi, squeeze=False)
    for ax, (label, img) in zip(axes[0], shown):
        ax.imshow(img[crop:, crop:], cmap="gray", vmin=0, vmax=255, interpolation="nearest")
        ax.set_title(label, fontsize=9)
        ax.set_axis_off()
    fig.suptitle(f"zone plate {3 * size}x{3 * size} shrunk 3:1, lower right quarter "
                 "(rings beyond a third of the way out cannot be held: any there are aliases)",
                 fontsize=9)
    fig.subplots_adjust(left=0.005, right=0.995, bottom=0.01, top=0.82, wspace=0.03)
    fig.savefig(out_path, dpi=dpi)
    plt.close(fig)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    json_path, zone_dir, out_dir = argv[1:]
    times = median_times(json_path)
    if not times:
        print(f"{json_path}: no case/library/mode benchmarks", file=sys.stderr)
        return 2
    os.makedirs(out_dir, exist_ok=True)
    draw_ratios(times, os.path.join(out_dir, "compare_ratios.png"))
    draw_zone_plates(zone_dir, os.path.join(out_dir, "zone_plate_3to1.png"))
    print(f"wrote {out_dir}/compare_ratios.png and {out_dir}/zone_plate_3to1.png")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
