"""Images held in memory (bytes from a tar shard, a file object) decoded by
the same readers as files: the data goes into an anonymous in-memory file
(a temporary file where there is no memfd) that the reader opens by name."""

import os
import re
import tempfile

import numpy as np

from . import _lumora

# The first bytes of what the readers take: PNG, JPEG, PGM/PPM (plain or binary).
_SIGNATURE = re.compile(rb"\x89PNG\r\n\x1a\n|\xff\xd8\xff|P[1-6]\s")


def is_image_data(source):
    """Whether source is image data rather than a file name: a buffer, a
    file object, or bytes that begin like an image or hold a NUL (which no
    file name can)."""
    if isinstance(source, (bytearray, memoryview, np.ndarray)) or hasattr(source, "read"):
        return True
    return isinstance(source, bytes) and (b"\0" in source or _SIGNATURE.match(source) is not None)


def _data_bytes(source):
    if hasattr(source, "read"):
        source = source.read()
        if not isinstance(source, (bytes, bytearray, memoryview)):
            raise TypeError(f"the file object must give bytes (open it in binary mode), got "
                            f"{type(source).__name__}")
    if isinstance(source, np.ndarray):
        if source.dtype != np.uint8:
            raise TypeError(f"image data must be uint8, got {source.dtype}")
        source = np.ascontiguousarray(source)
    data = memoryview(source).cast("B")
    if not data.nbytes:
        raise ValueError("the image data is empty")
    return data


def _decode(name):
    try:
        return _lumora.read_image(name)
    except OSError as e:  # "NAME: reason", of a name the caller never gave
        raise ValueError(f"image data: {str(e).partition(': ')[2]}") from None


def _write_all(fd, data):
    while data.nbytes:
        data = data[os.write(fd, data):]


def read(source):
    """(array, alpha_dropped) of the image data in source."""
    data = _data_bytes(source)
    if hasattr(os, "memfd_create"):
        fd, name = os.memfd_create("lumora-image", os.MFD_CLOEXEC), None
    else:
        fd, name = tempfile.mkstemp(prefix="lumora-image-")
    try:
        _write_all(fd, data)
        return _decode(name or f"/proc/self/fd/{fd}")
    finally:
        os.close(fd)
        if name is not None:
            os.remove(name)
