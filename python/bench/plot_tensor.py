"""Draws docs/performance/tensor_bench.png and prints the table of
docs/performance/tensor_figures.md from the JSON of bench_tensor.py:

    /usr/bin/python3 python/bench/plot_tensor.py results.json docs/performance/tensor_bench.png

Per group, each contender's time and its ratio to the group's first entry
(the library's own path: peer time / ours, above 1 means we are faster).
"""

import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def groups_of(results):
    groups = {}
    for r in results:
        groups.setdefault(r["group"], []).append(r)
    return groups


def table(groups):
    lines = ["| case | contender | time | ratio (time / ours) |", "|---|---|---|---|"]
    for group, rows in groups.items():
        ours = rows[0]["time"]
        for r in rows:
            lines.append(f"| {group} | {r['name']} | {r['time']:.3g} {r['unit']} | "
                         f"{r['time'] / ours:.2f} |")
    return "\n".join(lines)


def plot(groups, path):
    fig, axes = plt.subplots(len(groups), 1, figsize=(9, 1.1 + 0.45 * len(groups)
                                                      + 0.38 * sum(map(len, groups.values()))))
    axes = [axes] if len(groups) == 1 else axes
    for ax, (group, rows) in zip(axes, groups.items()):
        names = [r["name"] for r in rows][::-1]
        times = [r["time"] for r in rows][::-1]
        colours = ["#c0392b" if n.startswith("lumora") else "#7f8c8d" for n in names]
        ax.barh(names, times, color=colours)
        ours = rows[0]["time"]
        for y, t in enumerate(times):
            ax.text(t, y, f" {t:.3g} ({t / ours:.1f}x)", va="center", fontsize=8)
        ax.set_title(group, fontsize=10, loc="left")
        ax.set_xlabel(rows[0]["unit"], fontsize=8)
        ax.tick_params(labelsize=8)
        ax.set_xlim(0, max(times) * 1.35)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        groups = groups_of(json.load(f))
    plot(groups, sys.argv[2])
    print(table(groups))


if __name__ == "__main__":
    main()
