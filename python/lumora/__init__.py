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

from . import _files, _fixed, _frames, _lumora, _settings, _views, transforms
from ._video import VideoReader
from ._views import Frame

__version__ = _lumora.__version__

__all__ = ["Frame", "scale", "process", "process_batch", "Processor", "read_image", "write_image", "planar_array",
           "yuv420_to_rgb", "yuv420_scale", "process_yuv",
           "kernel_set_name", "kernel_sets", "force_kernel_set", "VideoReader"]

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
    center = _settings.flag(center, "center")
    if center:
        options |= _lumora.OPTS_CENTER
    if _settings.flag(compliant, "compliant"):
        options |= _lumora.OPTS_COMPLIANT
    if _settings.flag(vflip, "vflip"):
        options |= _lumora.OPTS_VFLIP
    params = None
    if scales is not None:
        sx, sy = _settings.float_pair(scales, "scales", _settings.MAX_SIDE)
        ox, oy = 0.0, 0.0
        if offsets is not None:
            ox, oy = _settings.float_pair(offsets, "offsets", _settings.MAX_SIDE)
            # The scaler reads an axis's offset only when that axis has its own scale.
            if center or (ox and not sx) or (oy and not sy):
                raise ValueError("an offset needs that axis's scale (not 0) and center=False; "
                                 f"got scales={scales!r}, offsets={offsets!r}, center={center!r}")
        params = (sx, sy, ox, oy)
    elif offsets is not None:
        raise ValueError("offsets need scales: without them each axis is derived and centred")
    return _lumora.scale(img, w, h, options, params, mode_id, pad_id)


class Processor(_fixed.Fixed):
    """An RGB planar processor with its pool and buffers, kept across calls.

    wb: three (sub, add, gain, shift) tuples (default unity, 0, 0, 128, 7;
    shift 0 to 7); gamma: round(255 (x/255)^(1/gamma)), any finite gamma
    above 0; lut: a (256,) or (3, 256) table instead. edge: "extend" (the
    image's edge repeats, a flat image stays flat) or "compliant" (the
    processor's defined bytes: zeros beyond the edge darken the outermost
    pixels). The settings are read-only attributes: assigning one raises
    AttributeError (make a new Processor instead).

    Several threads may call process at once: each processor runs its frames
    one after another, separate processors run side by side. A copy or a
    pickle carries the settings and gets buffers of its own; so does a
    forked child.
    """

    def __init__(self, *, wb=None, gamma=None, lut=None, edge="extend"):
        self._wb = _settings.wb_bytes(wb)
        self._lut = _settings.lut_bytes(gamma, lut)
        self._edge = _settings.processor_edge(edge)
        self._fix(_settings.processor_given(wb, gamma, lut, self._lut, edge))
        self._pipeline = _lumora.Pipeline()

    wb = _fixed.setting("wb", "The three (sub, add, gain, shift) tuples, or None (unity).")
    gamma = _fixed.setting("gamma", "The gamma of the curve, or None.")
    lut = _fixed.setting("lut", "The (3, 256) R, G, B table given as lut (read-only), or None.")
    edge = _fixed.setting("edge", "What the scaling samples beyond the image: 'extend' or 'compliant'.")

    def process(self, rgb, size=None, *, rotate=0, layout=None, layout_in="hwc", mode="stretch",
                pad="gray", dtype="uint8", mean=None, std=None, qscale=None, zero_point=None,
                channels="rgb", out=None, input=None, output="rgb", black_level=None,
                raw_gains=None, demosaic=None, threads=1):
        """One uint8 (H, W, 3) frame scaled to size = (width, height) after
        the clockwise rotation (0, 90, 180 or 270; None: the input's size,
        turned by the rotation; sides 4 to 65535, the input's too, since
        every frame goes through the scaler), white-balanced and
        gamma-corrected, exactly as `lumora process` does. rgb: a numpy
        array or a CPU torch tensor, (H, W, 3), or (3, H, W) with layout_in
        "chw", read without a copy of its own. layout "hwc": (H', W', 3)
        RGB888; "chw": the three planes as (3, H', W'); None (the default):
        "chw" for a tensor (a dtype other than uint8), "hwc" for an image.
        mode "fit" and "fill" keep the aspect (as the tool's --fit and
        --fill), pad fills around a fit. A frame the processor refuses or
        fails on raises ValueError.

        dtype "uint8" (the samples), "float32", "float16" or "int8" (numpy
        dtypes too): a network tensor, ((x / 255) - mean) / std per channel
        in float32 steps, rounded to half for float16, quantized as
        round_half_even(y / qscale) + zero_point, saturated, for int8 (and
        for uint8 when qscale or zero_point is given; qscale is then
        required). channels "bgr" swaps R and B; mean and std are in the result's channel order. out: an
        array of the result's shape and dtype (writable, innermost axis
        contiguous), written in place and returned.

        input: the image's byte order, "rgb" or "bgr" for (H, W, 3), one of
        the 32-bit orders ("rgba", "bgra", "argb", "abgr", "rgbx", "bgrx",
        "xrgb", "xbgr"; alpha and padding not read) for (H, W, 4), which
        needs it, "gray" for (H, W) and (H, W, 1) (the default for those);
        rgb may also be a lumora.Frame of any format. output: the byte order
        of a uint8 (H', W', C) result, "rgb" (the default), "bgr" or a
        32-bit order (alpha and padding written as 255, C = 4).

        black_level, raw_gains and demosaic, for a Frame of a Bayer format
        only: the black level subtracted from every sample, in the samples'
        bits (default 0, below full scale); the gains (r, g, b) applied
        before the demosaic, 8.8 fixed point (256 is 1.0, the default),
        0 to 4096 each; and the demosaic, "mhc" (the default: 5x5
        Malvar-He-Cutler, a W x H picture) or "quad" (each 2x2 cell one
        pixel, a W/2 x H/2 picture, which is then the default size).

        threads: the most native threads the frame runs on (its output rows
        split into bands, the GIL released), 1 by default; None: every
        core; a count above the cores is served by one per core. The bytes
        are the same for every count."""
        tensor = _settings.tensor_spec(dtype, mean, std, qscale, zero_point, channels)
        raw = _views.raw_options(black_level, raw_gains, demosaic)
        if raw is not None or _views.needs_view(rgb, input, output):
            return _views.run(self._pipeline, rgb, input, layout_in, size, rotate,
                              _settings.layout_is_planar(layout, tensor), mode, pad, self._edge,
                              self._wb, self._lut, tensor, out, output, raw, threads)
        return _frames.run(self._pipeline, _frames.image_input(rgb, layout_in), size, rotate,
                           _settings.layout_is_planar(layout, tensor), mode, pad, self._edge,
                           self._wb, self._lut, tensor, out, threads)


def process(rgb, size=None, *, rotate=0, wb=None, gamma=None, lut=None, edge="extend",
            layout=None, layout_in="hwc", mode="stretch", pad="gray", dtype="uint8", mean=None,
            std=None, qscale=None, zero_point=None, channels="rgb", out=None, input=None,
            output="rgb", black_level=None, raw_gains=None, demosaic=None, threads=1):
    """One frame through an RgbPlanarProcessor; see Processor (wb, gamma,
    lut, edge) and Processor.process (the rest, input=, output=, the
    Bayer options black_level, raw_gains and demosaic, and threads= too)."""
    tensor = _settings.tensor_spec(dtype, mean, std, qscale, zero_point, channels)
    raw = _views.raw_options(black_level, raw_gains, demosaic)
    if raw is not None or _views.needs_view(rgb, input, output):
        return _views.run(_frames.thread_pipeline(), rgb, input, layout_in, size, rotate,
                          _settings.layout_is_planar(layout, tensor), mode, pad,
                          _settings.processor_edge(edge), _settings.wb_bytes(wb),
                          _settings.lut_bytes(gamma, lut), tensor, out, output, raw, threads)
    return _frames.run(_frames.thread_pipeline(), _frames.image_input(rgb, layout_in), size,
                       rotate, _settings.layout_is_planar(layout, tensor), mode, pad,
                       _settings.processor_edge(edge), _settings.wb_bytes(wb),
                       _settings.lut_bytes(gamma, lut), tensor, out, threads)


def process_batch(images, size, *, threads=None, out=None, rotate=0, wb=None, gamma=None,
                  lut=None, edge="extend", layout=None, layout_in="hwc", mode="stretch",
                  pad="gray", dtype="uint8", mean=None, std=None, qscale=None, zero_point=None,
                  channels="rgb", input=None, output="rgb", black_level=None, raw_gains=None,
                  demosaic=None):
    """A sequence of frames of any sizes, each as process does it, into one
    array: (N, 3, H', W') for layout "chw", (N, H', W', C) for "hwc"; None
    (the default): "chw" for a tensor (a dtype other than uint8), "hwc" for
    an image. Each frame is a uint8 numpy array or CPU torch tensor ((3, H,
    W) with layout_in "chw") read as input= says (as for process: "rgb" or
    "bgr" (H, W, 3), a 32-bit order (H, W, 4), "gray" (H, W)), or a
    lumora.Frame of any pixel format; the kinds may be mixed. size =
    (width, height) is required; dtype, mean, std, qscale, zero_point,
    channels, output and the Bayer options (black_level, raw_gains,
    demosaic: every frame then a Bayer Frame) as for process.

    The frames run on `threads` native threads (None: every core this
    process may use), the GIL released once for the whole batch; Ctrl-C
    stops the batch within about a frame's time (KeyboardInterrupt). out:
    an array of the result's shape and dtype (writable, innermost axis
    contiguous) written in place and returned. A failing frame raises
    ValueError naming its index (images[i]); the others are written."""
    w, h = _settings.size_pair(size)
    if threads is None:
        threads = _settings.all_cores()
    threads = _settings._int(threads, "threads")
    if threads < 1:
        raise ValueError(f"threads must be positive, got {threads}")
    threads = min(threads, 2**31 - 1)  # no more run than there are frames anyway
    if isinstance(images, (str, bytes, _views.Frame)) or not hasattr(images, "__len__"):
        raise TypeError(f"images must be a sequence of uint8 arrays or lumora.Frame, got "
                        f"{type(images).__name__}")
    mode_id, pad_id = _settings.mode_and_pad(mode, pad)
    tensor = _settings.tensor_spec(dtype, mean, std, qscale, zero_point, channels)
    _views.check_output(output)
    raw = _views.raw_options(black_level, raw_gains, demosaic)
    frames = [_views.batch_item(img, input, layout_in, output, raw, f"images[{i}]")
              for i, img in enumerate(images)]
    return _lumora.process_batch(frames, w, h, _settings.rotation(rotate),
                                 _settings.layout_is_planar(layout, tensor), mode_id, pad_id,
                                 _settings.processor_edge(edge), _settings.wb_bytes(wb),
                                 _settings.lut_bytes(gamma, lut), tensor, threads, out, output,
                                 raw or (0, 256, 256, 256, 0))


_MATRICES = {"bt601": 0, "bt709": 1}
_RANGES = {"limited": 0, "full": 1}


def _yuv_planes(y, uv, u, v):
    """The extension's (layout, c1, c2) for NV12 (uv) or I420 (u and v)."""
    if uv is not None and u is None and v is None:
        return _lumora.YUV420_NV12, uv, None
    if uv is None and u is not None and v is not None:
        return _lumora.YUV420_I420, u, v
    raise TypeError("give uv (NV12) or u and v (I420)")


def yuv420_to_rgb(y, uv=None, *, u=None, v=None, matrix="bt601", range="limited"):
    """A 4:2:0 frame as uint8 (3, H, W) R, G, B planes, exactly by the
    conversion table of yuv420_to_rgb_planar. y is (H, W); NV12 passes uv,
    (ceil(H/2), 2 ceil(W/2)) or (ceil(H/2), ceil(W/2), 2); I420 passes u and
    v, (ceil(H/2), ceil(W/2)) each. matrix "bt601" or "bt709", range
    "limited" or "full"."""
    layout, c1, c2 = _yuv_planes(y, uv, u, v)
    return _lumora.yuv420_to_rgb(y, c1, c2, layout, _settings.choice(_MATRICES, matrix, "matrix"),
                                 _settings.choice(_RANGES, range, "range"))


def yuv420_scale(y, uv=None, *, u=None, v=None, size, filter="bilinear", edge="extend",
                 compliant=False, vflip=False):
    """A 4:2:0 frame scaled to size = (width, height) with yuv420_scale: Y
    with the options, the chroma with opts_420CHROMA (and, for NV12's
    interleaved plane, opts_XINTERLEAVE2) added; shrinks beyond 16x (up to
    256x) in two passes per plane, as scale does. Returns (y, uv) or
    (y, u, v) like the input, uv as (ceil(H'/2), 2 ceil(W'/2))."""
    layout, c1, c2 = _yuv_planes(y, uv, u, v)
    w, h = _settings.size_pair(size)
    options = _settings.choice(_FILTERS, filter, "filter") | _settings.choice(_EDGES, edge, "edge")
    if _settings.flag(compliant, "compliant"):
        options |= _lumora.OPTS_COMPLIANT
    if _settings.flag(vflip, "vflip"):
        options |= _lumora.OPTS_VFLIP
    return _lumora.yuv420_scale(y, c1, c2, layout, w, h, options)


def process_yuv(y, uv=None, *, u=None, v=None, size=None, rotate=0, wb=None, gamma=None, lut=None,
                layout=None, matrix="bt601", range="limited", dtype="uint8", mean=None, std=None,
                qscale=None, zero_point=None, channels="rgb", out=None, mode="stretch",
                pad="gray", edge="extend", threads=1):
    """One 4:2:0 camera frame the way `lumora process --in-format` takes it:
    scaled in YUV to the pre-rotation size (opts_COMPLIANT | opts_EXTEND),
    converted, then the processor at 1:1 (white balance, gamma, rotation,
    layout, dtype, mean, std, qscale, zero_point, channels and out as for
    process). mode "fit" scales the frame in YUV to the part the fit keeps
    and pads around it (pad), "fill" converts the whole frame and crops in
    RGB; edge is what those RGB scalings sample beyond the image. threads
    as for Processor.process."""
    yuv_layout, c1, c2 = _yuv_planes(y, uv, u, v)
    w, h = _settings.output_size(size, y, rotate)
    tensor = _settings.tensor_spec(dtype, mean, std, qscale, zero_point, channels)
    mode_id, pad_id = _settings.mode_and_pad(mode, pad)
    return _frames.thread_pipeline().process_yuv(
        y, c1, c2, yuv_layout, _settings.choice(_MATRICES, matrix, "matrix"),
        _settings.choice(_RANGES, range, "range"), w, h, _settings.rotation(rotate),
        _settings.layout_is_planar(layout, tensor), mode_id, pad_id,
        _settings.processor_edge(edge), _settings.wb_bytes(wb),
        _settings.lut_bytes(gamma, lut),
        tensor, out, _settings.frame_threads(threads))


def read_image(path):
    """A PNG, JPEG, PGM or PPM image as uint8 (H, W) (grey) or (H, W, 3);
    an alpha channel is dropped with a warning. path: a file name (str,
    bytes or os.PathLike) or the image itself: bytes that begin like an
    image (or hold a NUL byte), a bytearray, memoryview or uint8 array, or
    a binary file object (read to its end), as from a tar shard.
    FileNotFoundError, PermissionError, IsADirectoryError as open() raises
    them; OSError naming the file for one that cannot be decoded;
    ValueError for image data that cannot be."""
    return _files.read_image(path)


def write_image(path, arr, *, quality=92, subsampling="444"):
    """Writes uint8 (H, W), (H, W, 1) or (H, W, 3) to a .png, .jpg (.jpeg),
    .pgm or .ppm file, through a temporary file renamed into place: a
    failure leaves no partial output. JPEG: quality 1 to 100, chroma
    subsampling "444" or "420". A folder that is missing or not writable,
    or a path that is a folder, raises the OSError subclass open() would."""
    path = _files.path_text(path)
    q, halved = _settings.jpeg_options(quality, subsampling)
    _files.check_image_shape(arr)
    _files.check_writable(path)
    _lumora.write_image(path, arr, q, halved)


def planar_array(size, channels=3):
    """A zeroed uint8 array of shape (H, W, C) ((H, W) for one channel)
    laid out as the library reads planes: each channel plane 128-byte
    aligned, rows and planes padded to multiples of 128. scale and process
    read it in place."""
    w, h = _settings.size_pair(size)
    channels = _settings.int_in(channels, "channels", 1, _settings.MAX_SIDE)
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
    if name is not None and not isinstance(name, str):
        raise TypeError(f"name must be a kernel set's name or None, got {type(name).__name__}")
    if not _lumora.force_kernel_set(name):
        raise ValueError(f"kernel set {name!r} is not available here; built: "
                         f"{', '.join(_lumora.kernel_sets())}, runnable: {', '.join(kernel_sets())}")
