"""Paths checked the way Python's own file functions check them, so that a
missing, unreadable or misnamed file raises the OSError subclass open()
would, with its errno, the system's reason and the file name."""

import errno
import os
import warnings

import numpy as np

from . import _image_data, _lumora


def path_text(path, what="path"):
    """A str, bytes or os.PathLike path as text."""
    try:
        return os.fsdecode(os.fspath(path))
    except TypeError:
        raise TypeError(f"{what} must be a str, bytes or os.PathLike file name, got "
                        f"{type(path).__name__}") from None


def _os_error(code, path):
    return OSError(code, os.strerror(code), path)  # OSError picks the subclass from code


def check_readable(path):
    with open(path, "rb"):  # FileNotFoundError, PermissionError, IsADirectoryError...
        pass


def check_writable(path):
    if os.path.isdir(path):
        raise _os_error(errno.EISDIR, path)
    folder = os.path.dirname(path) or "."
    if not os.path.exists(folder):
        raise _os_error(errno.ENOENT, path)
    if not os.path.isdir(folder):
        raise _os_error(errno.ENOTDIR, path)
    if not os.access(folder, os.W_OK | os.X_OK):
        raise _os_error(errno.EACCES, path)


def check_image_shape(arr):
    """What write_image takes: (H, W), (H, W, 1) or (H, W, 3); a planar
    (3, H, W) array is named as such."""
    shape = getattr(arr, "shape", None)
    if not isinstance(arr, np.ndarray) or len(shape) != 3 or shape[2] in (1, 3):
        return  # the extension names everything else
    hint = ""
    if shape[0] in (1, 3) and shape[2] > 4:
        hint = f"; a ({shape[0]}, H, W) planar array? pass arr.transpose(1, 2, 0)"
    raise ValueError(f"arr must be (H, W), (H, W, 1) or (H, W, 3), got shape {shape}{hint}")


def read_image(source):
    """lumora.read_image; its warning points at the caller's line."""
    if _image_data.is_image_data(source):
        arr, alpha_dropped = _image_data.read(source)
        name = "image data"
    else:
        if not isinstance(source, (str, bytes, os.PathLike)):
            raise TypeError("path must be a file name or the image's bytes, buffer or binary "
                            f"file, got {type(source).__name__}")
        name = path_text(source)
        check_readable(name)
        arr, alpha_dropped = _lumora.read_image(name)
    if alpha_dropped:
        warnings.warn(f"{name}: alpha channel dropped", stacklevel=3)
    return arr
