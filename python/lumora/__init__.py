"""lumora: the bit-exact scaler and camera-frame processor on numpy arrays.

    import lumora
    small = lumora.scale(plane, (224, 224), filter="cubic")
    chw = lumora.process(rgb, (224, 224), gamma=1.2, layout="chw")

Inputs are uint8 arrays: (H, W) or (H, W, C) for scale, (H, W, 3) for
process. An input whose channel planes already start 128-byte aligned with
row strides that are multiples of 128 (see planar_array) is read in place;
anything else is copied once into aligned planes. Results are fresh arrays
that own their memory. The library works with the GIL released.
"""

import threading
import warnings

from . import _lumora, _settings

__all__ = ["scale", "process", "process_yuv", "Processor", "yuv420_to_rgb", "yuv420_scale",
           "read_image", "write_image", "planar_array", "kernel_set_name", "kernel_sets",
           "force_kernel_set"]

_EDGES = {"extend": _lumora.OPTS_EXTEND, "zero": 0, "gray": _lumora.OPTS_PAD_80}
_FILTERS = {"bilinear": 0, "cubic": _lumora.OPTS_CUBIC}


def scale(img, size, *, filter="bilinear", edge="extend", scales=None, offsets=None,
          center=False, compliant=False, vflip=False, mode="stretch", pad="gray"):
    """Scales every channel of img, uint8 (H, W) or (H, W, C), as a plane to
    size = (width, height) with zebScalerDirect, extended by zebScalerStaged
    to derived shrinks of up to 256x.

    scales (sx, sy) and offsets (ox, oy) are the scaler's: a scale of 0
    derives that axis from the sizes, an offset is the input position of
    output sample 0's centre. mode "fit" (aspect kept, `pad` around: "zero",
    "gray" or "extend") and "fill" (aspect kept, centre crop) derive the
    scales themselves. The bytes are those of the same C++ call.
    """
    w, h = _settings.size_pair(size)
    mode_id, pad_id = _settings.mode_and_pad(mode, pad)
    if mode != "stretch" and (scales is not None or offsets is not None):
        raise ValueError("scales and offsets apply to mode 'stretch' only")
    options = _settings.choice(_FILTERS, filter, "filter") | _settings.choice(_EDGES, edge, "edge")
    if center:
        options |= _lumora.OPTS_CENTER
    if compliant:
        options |= _lumora.OPTS_COMPLIANT
    if vflip:
        options |= _lumora.OPTS_VFLIP
    params = None
    if scales is not None or offsets is not None:
        sx, sy = _settings.float_pair(scales, "scales") if scales is not None else (0.0, 0.0)
        ox, oy = _settings.float_pair(offsets, "offsets") if offsets is not None else (0.0, 0.0)
        params = (sx, sy, ox, oy)
    return _lumora.scale(img, w, h, options, params, mode_id, pad_id)


class Processor:
    """An RGB planar processor with its pool and buffers, kept across calls.

    Several threads may call process at once: each processor runs its frames
    one after another, separate processors run side by side.
    """

    def __init__(self, *, wb=None, gamma=None, lut=None):
        self._wb = _settings.wb_bytes(wb)
        self._lut = _settings.lut_bytes(gamma, lut)
        self._pipeline = _lumora.Pipeline()

    def process(self, rgb, size=None, *, rotate=0, layout="hwc", mode="stretch", pad="gray"):
        """One uint8 (H, W, 3) frame scaled to size = (width, height) after
        the clockwise rotation, white-balanced and gamma-corrected, exactly
        as `lumora process` does. layout "hwc": (H', W', 3) RGB888;
        "chw": the three planes as (3, H', W'). mode "fit" and "fill" keep
        the aspect (as the tool's --fit and --fill), pad fills around a fit."""
        w, h = _settings.output_size(size, rgb)
        rotate = _settings._int(rotate, "rotate")
        planar = _settings.layout_is_planar(layout)
        mode_id, pad_id = _settings.mode_and_pad(mode, pad)
        return self._pipeline.process(rgb, w, h, rotate, planar, mode_id, pad_id, self._wb,
                                      self._lut)


    def process_yuv(self, planes, size=None, *, rotate=0, layout="hwc", matrix="bt601",
                    range="limited"):
        """A 4:2:0 frame, (Y, UV) for NV12 or (Y, U, V) for I420, along the
        camera path of `lumora process --in-format`: scaled in YUV to the
        pre-rotation size (edges replicated), converted with the matrix
        ("bt601", "bt709") and range ("limited", "full"), then the
        processor at 1:1 (white balance, gamma, rotation, layout)."""
        planes = _settings.yuv_planes(planes)
        w, h = _settings.yuv_size(size, planes)
        rotate = _settings._int(rotate, "rotate")
        planar = _settings.layout_is_planar(layout)
        m, r = _settings.yuv_colour(matrix, range)
        return self._pipeline.process_yuv(planes, w, h, rotate, planar, m, r, self._wb, self._lut)


_per_thread = threading.local()


def _thread_pipeline():
    pipeline = getattr(_per_thread, "pipeline", None)
    if pipeline is None:
        pipeline = _per_thread.pipeline = _lumora.Pipeline()
    return pipeline


def process(rgb, size=None, *, rotate=0, wb=None, gamma=None, lut=None, layout="hwc",
            mode="stretch", pad="gray"):
    """One frame through an RgbPlanarProcessor; see Processor.process.

    wb: three (sub, add, gain, shift) tuples (default unity, 0, 0, 128, 7);
    gamma: round(255 (x/255)^(1/gamma)); lut: a (256,) or (3, 256) table.
    """
    w, h = _settings.output_size(size, rgb)
    rotate = _settings._int(rotate, "rotate")
    planar = _settings.layout_is_planar(layout)
    mode_id, pad_id = _settings.mode_and_pad(mode, pad)
    wb_bytes = _settings.wb_bytes(wb)
    lut_bytes = _settings.lut_bytes(gamma, lut)
    return _thread_pipeline().process(rgb, w, h, rotate, planar, mode_id, pad_id, wb_bytes,
                                      lut_bytes)


def process_yuv(planes, size=None, *, rotate=0, wb=None, gamma=None, lut=None, layout="hwc",
                matrix="bt601", range="limited"):
    """One 4:2:0 frame through the camera path; see Processor.process_yuv."""
    planes = _settings.yuv_planes(planes)
    w, h = _settings.yuv_size(size, planes)
    rotate = _settings._int(rotate, "rotate")
    planar = _settings.layout_is_planar(layout)
    m, r = _settings.yuv_colour(matrix, range)
    return _thread_pipeline().process_yuv(planes, w, h, rotate, planar, m, r,
                                          _settings.wb_bytes(wb), _settings.lut_bytes(gamma, lut))


def yuv420_to_rgb(planes, *, matrix="bt601", range="limited", layout="hwc"):
    """A 4:2:0 frame, (Y, UV) for NV12 or (Y, U, V) for I420, converted to
    RGB by yuv420_to_rgb_planar: (H, W, 3), or (3, H, W) with layout "chw".
    Each chroma sample serves its 2 x 2 block of luma samples."""
    m, r = _settings.yuv_colour(matrix, range)
    return _lumora.yuv420_to_rgb(_settings.yuv_planes(planes), m, r,
                                 _settings.layout_is_planar(layout))


def yuv420_scale(planes, size, *, filter="bilinear", edge="extend", compliant=False):
    """A 4:2:0 frame scaled plane by plane to size = (width, height) by
    yuv420_scale (chroma siting kept); returns the planes in the same
    layout."""
    w, h = _settings.size_pair(size)
    options = _settings.choice(_FILTERS, filter, "filter") | _settings.choice(_EDGES, edge, "edge")
    if compliant:
        options |= _lumora.OPTS_COMPLIANT
    return _lumora.yuv420_scale(_settings.yuv_planes(planes), w, h, options)


def read_image(path):
    """A PNG, JPEG, PGM or PPM file as uint8 (H, W) (grey) or (H, W, 3); an alpha
    channel is dropped with a warning. OSError when the file cannot be read."""
    arr, alpha_dropped = _lumora.read_image(str(path))
    if alpha_dropped:
        warnings.warn(f"{path}: alpha channel dropped", stacklevel=2)
    return arr


def write_image(path, arr, *, quality=92, subsampling="444"):
    """Writes uint8 (H, W), (H, W, 1) or (H, W, 3) to a .png, .jpg (.jpeg),
    .pgm or .ppm file, through a temporary file renamed into place: a
    failure leaves no partial output. JPEG: quality 1 to 100, chroma
    subsampling "444" or "420"."""
    q, halved = _settings.jpeg_options(quality, subsampling)
    _lumora.write_image(str(path), arr, q, halved)


def planar_array(size, channels=3):
    """A zeroed uint8 array of shape (H, W, C) ((H, W) for one channel)
    laid out as the library reads planes: each channel plane 128-byte
    aligned, rows and planes padded to multiples of 128. scale and process
    read it in place."""
    w, h = _settings.size_pair(size)
    channels = _settings._int(channels, "channels")
    if channels < 1:
        raise ValueError(f"channels must be positive, got {channels}")
    pitch = -(-w // 128) * 128
    lines = -(-h // 128) * 128
    planes = _lumora.aligned_zeros((channels, lines, pitch))[:, :h, :w]
    return planes[0] if channels == 1 else planes.transpose(1, 2, 0)


def kernel_set_name():
    """The vector kernel set calls starting now use: "portable", "avx2",
    "avx512" or "neon"."""
    return _lumora.kernel_set_name()


def kernel_sets(*, runnable=True):
    """The kernel sets this build carries, portable first; with runnable,
    only those this processor can run. Every set gives the same bytes."""
    names = _lumora.kernel_sets()
    return [n for n in names if _lumora.kernel_set_supported(n)] if runnable else names


def force_kernel_set(name):
    """Calls starting from now on use the named set; None: back to the
    automatic choice. ValueError when the build lacks the set or this
    processor cannot run it."""
    if not _lumora.force_kernel_set(name):
        raise ValueError(f"kernel set {name!r} is not available here; built: "
                         f"{', '.join(_lumora.kernel_sets())}, runnable: {', '.join(kernel_sets())}")
