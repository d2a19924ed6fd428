"""The task of process_videos: one video's chosen frames into one .npy.

The stack is written through a memory map of a temporary file whose blocks
are reserved first, so a video of any length needs no more memory than its
decoder, a full disk is an error before any frame is decoded, and the
output appears, complete, only by the final rename."""

import math
import numbers
import os

import numpy as np

from .. import _settings
from .._video import VideoReader, reading

# The most frames fps may pick from one video, as `lumora video --fps`.
MAX_FPS_FRAMES = 1000000
# Every keyword of VideoReader but the path.
VIDEO_OPTIONS = ("size", "decode_threads", "seek", "apply_rotation", "rotate", "wb", "gamma",
                 "lut", "edge", "layout", "mode", "pad", "dtype", "mean", "std", "qscale",
                 "zero_point", "channels")


def checked_video_options(options):
    """The reader's options with the defaults of process_videos (CHW, as the
    tool's .npy stacks are; one decode thread, since the workers fill the
    cores), each refused here; and their JSON-ready form for the manifest."""
    unknown = set(options) - set(VIDEO_OPTIONS)
    if unknown:
        raise TypeError(f"unknown process options: {', '.join(sorted(unknown))}")
    if "size" not in options:
        raise TypeError("process_videos needs size=(width, height)")
    full = {"layout": "chw", "decode_threads": 1, "seek": "exact", "apply_rotation": True,
            **options}
    threads, keyed, rotated, size, how = reading(
        full.pop("size"), full.pop("decode_threads"), full.pop("seek"), full.pop("apply_rotation"),
        **full)
    # What the bytes depend on (the decode threads do not change them).
    settings = {"video": [keyed, rotated, list(size)] + [
        v.hex() if isinstance(v, bytes) else v for v in how]}
    return dict(options, layout=full["layout"], decode_threads=threads or None), settings


def checked_selection(every, fps, indices):
    """Which frames, as ("every", N), ("fps", F) or ("indices", [...]); at
    most one of the three may be given."""
    given = [name for name, v in (("every", every), ("fps", fps), ("indices", indices))
             if v is not None]
    if len(given) > 1:
        raise ValueError(f"give at most one of every, fps and indices, not {' and '.join(given)}")
    if fps is not None:
        if not isinstance(fps, numbers.Real) or isinstance(fps, bool):
            raise TypeError(f"fps must be a number, got {type(fps).__name__}")
        if not (math.isfinite(fps) and fps > 0):
            raise ValueError(f"fps must be a finite number above 0, got {fps}")
        return ("fps", float(fps))
    if indices is not None:
        if isinstance(indices, (str, bytes)):
            raise TypeError("indices must be a list of frame numbers")
        picked = [_settings.int_in(i, "indices", -2**62, 2**62) for i in indices]
        if not picked:
            raise ValueError("indices is empty: no frame to write")
        return ("indices", picked)
    return ("every", 1 if every is None else _settings.int_in(every, "every", 1, 2**62))


def frames_of(reader, selection):
    """The frame indices a selection picks from this video, in order."""
    kind, value = selection
    n = len(reader)
    if kind == "every":
        return list(range(0, n, value))
    if kind == "indices":
        return value  # VideoReader checks them against this video
    duration = reader.metadata["duration_seconds"]
    picked = math.ceil(duration * value)
    if picked > MAX_FPS_FRAMES:  # as the tool: no list of billions of frames
        raise ValueError(f"fps {value:g} over the video's {duration:.3f} s picks more than "
                         f"{MAX_FPS_FRAMES} frames")
    times = (k / value for k in range(picked))
    return [reader.index_at(t) for t in times if t < duration]


def process_video(path, output, job):
    """One task: the entry for path. Never raises for a bad video."""
    options, selection = job
    entry = {"path": path, "output": output, "error": None, "skipped": False, "frames": None}
    tmp = f"{output}.part{os.getpid()}"
    try:
        reader = VideoReader(path, **options)
        picks = frames_of(reader, selection)
        if not picks:
            raise ValueError("no frame is selected")
        shape = reader.get_batch([])  # decodes nothing
        stack = _reserved_stack(tmp, (len(picks),) + shape.shape[1:], shape.dtype)
        try:
            reader.get_batch(picks, out=stack)
            stack.flush()
        finally:
            del stack
        os.replace(tmp, output)
        entry["frames"] = len(picks)
    except (OSError, ValueError, TypeError, IndexError, MemoryError) as e:
        from . import _reason  # the package's wording; it imports this module first

        _remove(tmp)
        entry.update(output=None, error=_reason(e, path))
    except BaseException:
        _remove(tmp)
        raise
    return entry


def _reserved_stack(tmp, shape, dtype):
    """A writable .npy memory map of this shape at tmp, its blocks reserved
    on disk (writing through a map to a full disk would kill the process)."""
    stack = np.lib.format.open_memmap(tmp, mode="w+", dtype=dtype, shape=shape)
    fd = os.open(tmp, os.O_RDWR)
    try:
        os.posix_fallocate(fd, 0, os.fstat(fd).st_size)
    except OSError as e:
        raise OSError(e.errno, e.strerror, tmp) from None
    finally:
        os.close(fd)
    return stack


def _remove(path):
    try:
        os.remove(path)
    except OSError:
        pass


