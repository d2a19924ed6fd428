#!/usr/bin/python3
"""Draws the README's picture of the tool's two edges.

    plot_edges.py LUMORA_TOOL PHOTO OUT_DIR

Runs `lumora process` on a flat white frame (100x60 -> 400x240) and on the
photograph (2x zoom) with --edge extend and --edge compliant, and writes
OUT_DIR/edge_extend_compliant.png: the top-left corner of each output,
magnified with one block per output pixel.
"""

import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import lumora  # noqa: E402  (build/python on PYTHONPATH)

CORNER = 12  # output pixels shown per side


def corner(tool, src, size, edge, tmp):
    out = os.path.join(tmp, f"{edge}.png")
    subprocess.run([tool, "process", src, out, "--size", f"{size[0]}x{size[1]}", "--edge", edge],
                   check=True, stdout=subprocess.DEVNULL)
    return lumora.read_image(out)[:CORNER, :CORNER]


def main():
    tool, photo, out_dir = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        white = os.path.join(tmp, "white.png")
        lumora.write_image(white, np.full((60, 100, 3), 255, np.uint8))
        inputs = [("flat white, 100x60 -> 400x240", white, (400, 240)),
                  ("photograph, 960x600 -> 1920x1200", photo, (1920, 1200))]
        fig, axes = plt.subplots(2, 2, figsize=(6.4, 6.4))
        for row, (title, src, size) in enumerate(inputs):
            for col, edge in enumerate(("extend", "compliant")):
                ax = axes[row][col]
                ax.imshow(corner(tool, src, size, edge, tmp), interpolation="nearest")
                ax.set_title(f"--edge {edge}" + (" (default)" if edge == "extend" else ""),
                             fontsize=9)
                ax.set_xticks([])
                ax.set_yticks([])
                if col == 0:
                    ax.set_ylabel(title, fontsize=8)
        fig.suptitle(f"Top-left {CORNER}x{CORNER} output pixels of lumora process", fontsize=10)
        fig.tight_layout()
        fig.savefig(os.path.join(out_dir, "edge_extend_compliant.png"), dpi=100)


if __name__ == "__main__":
    main()
