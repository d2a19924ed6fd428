"""lumora.VideoReader: a video file's frames through the pipeline."""

import numbers

from . import _lumora, _settings

_SEEKS = ("exact", "keyframe")
# Frames decoded per call while iterating: each call decodes a group of
# pictures at most once.
_CHUNK = 16


def reading(size, decode_threads, seek, apply_rotation, *, rotate=0, wb=None, gamma=None,
            lut=None, edge="extend", layout=None, mode="stretch", pad="gray", dtype="uint8",
            mean=None, std=None, qscale=None, zero_point=None, channels="rgb"):
    """The reader's arguments, each refused here with its reason: (decode
    threads, keyframe seek, apply rotation, (width, height), the pipeline's
    settings as the extension takes them)."""
    if seek not in _SEEKS:
        raise ValueError(f"seek must be 'exact' or 'keyframe', got {seek!r}")
    threads = 0 if decode_threads is None else _settings.int_in(
        decode_threads, "decode_threads", 1, 1024)
    tensor = _settings.tensor_spec(dtype, mean, std, qscale, zero_point, channels)
    mode_id, pad_id = _settings.mode_and_pad(mode, pad)
    how = (_settings.rotation(rotate), _settings.layout_is_planar(layout, tensor), mode_id, pad_id,
           _settings.processor_edge(edge), _settings.wb_bytes(wb), _settings.lut_bytes(gamma, lut),
           tensor)
    return (threads, seek == "keyframe", _settings.flag(apply_rotation, "apply_rotation"),
            _settings.size_pair(size), how)


class VideoReader:
    """The frames of a video file (any container and codec FFmpeg reads),
    each decoded frame read in place by the pipeline and processed as
    process does it, at size = (width, height) after the rotation.

    Frame i is the i-th frame in presentation order. decode_threads:
    FFmpeg's frame and slice threads (None: FFmpeg chooses). seek "exact"
    decodes each frame asked for; "keyframe" returns, for frame i, the key
    frame at or before it, decoded alone. apply_rotation turns each frame as
    the stream's display matrix says before `rotate`, so size is the
    displayed size. The other options are process's; the GIL is released
    while opening, decoding and closing. A missing file raises FileNotFoundError, any other file
    the reader cannot read ValueError, a frame or time outside the video
    IndexError."""

    def __init__(self, path, *, size, decode_threads=None, seek="exact", apply_rotation=True,
                 rotate=0, wb=None, gamma=None, lut=None, edge="extend", layout=None,
                 mode="stretch", pad="gray", dtype="uint8", mean=None, std=None, qscale=None,
                 zero_point=None, channels="rgb"):
        if not hasattr(_lumora, "VideoReader"):
            raise RuntimeError("this lumora was built without the video reader (it needs "
                               "FFmpeg's libavformat, libavcodec and libavutil)")
        threads, keyed, rotated, self._size, self._how = reading(
            size, decode_threads, seek, apply_rotation, rotate=rotate, wb=wb, gamma=gamma,
            lut=lut, edge=edge, layout=layout, mode=mode, pad=pad, dtype=dtype, mean=mean,
            std=std, qscale=qscale, zero_point=zero_point, channels=channels)
        self._native = _lumora.VideoReader(str(path), threads, keyed, rotated)
        self.metadata = self._native.metadata()

    def __len__(self):
        return self.metadata["frame_count"]

    def get_batch(self, indices, *, out=None):
        """The frames at these indices (negative ones count from the end), in
        this order, as one (N, ...) array; out: an array of that shape and
        dtype, C-contiguous, written in place and returned."""
        n = len(self)
        picked = [self._index(i, n) for i in indices]
        w, h = self._size
        return self._native.frames(picked, w, h, *self._how, out)

    def get_batch_at(self, seconds, *, out=None):
        """The frames shown at these times, in seconds from the first frame."""
        return self.get_batch([self.index_at(t) for t in seconds], out=out)

    def index_at(self, seconds):
        """The index of the frame shown at this time, in seconds from the first frame."""
        return self._native.index_at(float(seconds))

    def key_frame_of(self, index):
        """The key frame at or before frame index: what seek "keyframe" returns."""
        return self._native.key_frame_of(self._index(index, len(self)))

    def __getitem__(self, key):
        if isinstance(key, slice):
            return self.get_batch(range(*key.indices(len(self))))
        return self.get_batch([key])[0]

    def __iter__(self):
        n = len(self)
        for first in range(0, n, _CHUNK):
            yield from self.get_batch(range(first, min(first + _CHUNK, n)))

    @staticmethod
    def _index(i, n):
        if not isinstance(i, numbers.Integral) or isinstance(i, bool):
            raise TypeError(f"frame indices must be integers, got {i!r}")
        j = int(i) + n if i < 0 else int(i)
        if not 0 <= j < n:
            raise IndexError(f"frame {int(i)} is outside the video's {n} frames")
        return j
