"""Clips of K frames from each video for training, through a DataLoader
with worker processes: each clip is one get_batch, decoded and processed
in the worker, and arrives as a (K, 3, H, W) float32 tensor.

    python3 video_clips.py VIDEO...
"""

import sys

import numpy as np
import torch
from torch.utils.data import DataLoader, Dataset

import lumora

MEAN, STD = (0.485, 0.456, 0.406), (0.229, 0.224, 0.225)


class VideoClips(Dataset):
    """One clip of `frames` frames per video: spread evenly over the video
    (sampling "uniform"), or a random run of consecutive frames ("random",
    from `seed` and the video's position)."""

    def __init__(self, paths, frames=8, size=(112, 112), sampling="uniform", seed=0):
        if sampling not in ("uniform", "random"):
            raise ValueError(f"sampling must be 'uniform' or 'random', got {sampling!r}")
        self.paths, self.frames, self.size = list(paths), frames, size
        self.sampling, self.seed = sampling, seed

    def __len__(self):
        return len(self.paths)

    def indices(self, i, count):
        """The frames of video i's clip, of a video of `count` frames."""
        if self.sampling == "uniform":
            return np.linspace(0, count - 1, self.frames).round().astype(int).tolist()
        start = np.random.default_rng([self.seed, i]).integers(0, max(1, count - self.frames + 1))
        return [min(int(start) + k, count - 1) for k in range(self.frames)]

    def __getitem__(self, i):
        # Opened in the worker: a reader is per process.
        reader = lumora.VideoReader(self.paths[i], size=self.size, dtype="float32", mean=MEAN,
                                    std=STD)
        return torch.from_numpy(reader.get_batch(self.indices(i, len(reader))))


def loader(paths, batch_size=2, workers=2, **clips):
    return DataLoader(VideoClips(paths, **clips), batch_size=batch_size, num_workers=workers)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: video_clips.py VIDEO...")
    for batch in loader(sys.argv[1:]):
        print(tuple(batch.shape), batch.dtype)
