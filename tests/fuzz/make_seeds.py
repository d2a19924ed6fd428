#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

The scaler and frame-operation targets read little-endian fields from the
front of their input (see the layout comments in their sources); the image
target reads whole files.

The JPEG seeds are encoded with Pillow (python3-pil), then cut or patched.
"""
import io
import os
import struct
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Scaler: sizes, scales (selector 0: the raw float), options, work buffer.
EXTEND, PAD_80, CUBIC, CENTER, CHROMA420, NOLOOP, COMPLIANT, XINTER2, VFLIP = (
    1, 2, 4, 8, 16, 32, 64, 128, 256)


def scaler(name, iw, ih, ow, oh, scales=None, options=0, wb_mode=1, mis=0, delta=0, pitch=0):
    head = struct.pack("<4H", iw, ih, ow, oh)
    head += struct.pack("<B", 1 if scales else 0)
    for v in scales or (0.0, 0.0, 0.0, 0.0):
        head += struct.pack("<Bf", 0, v)
    head += struct.pack("<HBBHB", options, wb_mode, mis, delta, pitch)
    samples = bytes((x * 37 + (x >> 7) * 11) & 255 for x in range(509))
    write("fuzz_scaler", name, head + samples)


scaler("unity_640x480", 640, 480, 640, 480, options=COMPLIANT)
scaler("unity_crop", 300, 40, 300, 40, (1.0, 1.0, 2.0, -3.0), EXTEND)
scaler("zoom_bilinear", 320, 180, 480, 270, options=COMPLIANT)
scaler("zoom_cubic", 320, 180, 480, 270, options=COMPLIANT | CUBIC, wb_mode=2, mis=5)
scaler("zoom_64x", 8, 8, 512, 512, (64.0, 64.0, 0.0, 0.0), EXTEND)
scaler("shrink_3x", 960, 540, 320, 180, options=COMPLIANT, wb_mode=3, delta=100)
scaler("shrink_preshrink", 4000, 200, 300, 100, options=PAD_80)
scaler("shrink_16x", 2048, 64, 128, 4, options=EXTEND | VFLIP, wb_mode=0)
scaler("interleave2", 640, 100, 960, 60, options=XINTER2 | EXTEND, wb_mode=4, delta=300)
scaler("chroma420_center", 320, 240, 160, 120, (0.5, 0.5, 7.0, 9.0), CENTER | CHROMA420)
scaler("noloop_offsets", 333, 77, 500, 130, (1.5, 1.7, -4.25, 3.5), NOLOOP | PAD_80, wb_mode=5)
scaler("nan_scale", 64, 64, 64, 64, (float("nan"), 1.0, 0.0, 0.0))
scaler("inf_offset", 64, 64, 128, 128, (2.0, 2.0, float("inf"), 0.0))
scaler("huge_offset", 64, 64, 128, 128, (2.0, 2.0, 1e9, -1e9), EXTEND)
scaler("too_small", 3, 64, 64, 64)
# Beyond the one-pass 16x: two passes of zebScalerStaged.
scaler("staged_17x", 3840, 216, 224, 12, options=COMPLIANT)
scaler("staged_both_axes", 2000, 500, 20, 20, options=EXTEND, wb_mode=2, mis=3)
scaler("staged_given_y_vflip", 1000, 64, 20, 80, (0.0, 1.25, 0.0, 2.0), EXTEND | VFLIP, wb_mode=4,
       delta=500)
scaler("staged_interleave2", 1300, 40, 20, 40, options=XINTER2 | CUBIC, wb_mode=3, delta=7)
scaler("staged_short_work", 3000, 40, 24, 40, options=PAD_80, wb_mode=6, delta=3)
scaler("staged_beyond_256x", 4097, 64, 16, 64)
# Band driver: the low four bits of delta give the band's output rows.
scaler("bands_of_3_cubic_vflip", 300, 90, 700, 211, options=CUBIC | EXTEND | VFLIP, delta=3)
scaler("bands_of_4_chroma_pairs", 640, 240, 320, 120, options=XINTER2 | CHROMA420 | EXTEND, delta=4)
scaler("bands_of_5_staged", 2000, 300, 100, 14, options=COMPLIANT, delta=5)
scaler("bands_rows_outside", 300, 40, 200, 60, (0.7, 0.9, 5.0, -30.0), PAD_80, delta=1)

# Frame operations: op, width, height, strides, misalignment, in place,
# parameters, rotation.
OPS = ["copy", "flip_h", "flip_v", "transpose", "rotate", "white_balance", "gamma", "pack",
       "frame_scaler", "adapter_copy", "adapter_white_balance", "adapter_gamma",
       "adapter_rotate", "adapter_scaler", "yuv_to_rgb", "yuv_scale", "scale_plane_mode"]


def frame_op(name, op, w, h, in_sel=0, out_sel=0, mis=0, mis2=0, in_place=0, parm=0x07807f10, rot=0):
    data = struct.pack("<BhhBBBBBIB", OPS.index(op), w, h, in_sel, out_sel, mis, mis2, in_place,
                       parm, rot)
    write("fuzz_frame_ops", name, data + bytes(range(256)))


for op in OPS:
    frame_op(op, op, 200, 130)
    frame_op(op + "_small", op, 100, 50, in_sel=1, out_sel=2, rot=2)
frame_op("rotate_90", "rotate", 50, 100, rot=2)
frame_op("rotate_180", "rotate", 200, 7, rot=3)
frame_op("rotate_270", "rotate", 129, 3, rot=4)
frame_op("rotate_bad", "rotate", 64, 64, rot=6)
frame_op("flip_h_in_place", "flip_h", 300, 5, in_place=1)
frame_op("gamma_misaligned", "gamma", 128, 4, mis=0x31)
frame_op("wb_bad_stride", "white_balance", 128, 4, in_sel=0x82)
frame_op("pack_short_stride", "pack", 100, 2, out_sel=0x40)
frame_op("copy_narrow_stride", "copy", 100, 3, in_sel=0x80)
frame_op("adapter_formats", "adapter_rotate", 64, 64, parm=0x0515, rot=1)
# 4:2:0: rot picks the layout, parm the matrix, range and output spoilers
# (conversion) or the output size and options (scaling).
frame_op("yuv_to_rgb_nv12", "yuv_to_rgb", 131, 9, parm=0x11, rot=0)
frame_op("yuv_to_rgb_i420_odd", "yuv_to_rgb", 7, 5, parm=0x10, rot=3)
frame_op("yuv_to_rgb_bad_matrix", "yuv_to_rgb", 64, 8, parm=0x07, rot=0)
frame_op("yuv_to_rgb_bad_plane", "yuv_to_rgb", 300, 6, in_sel=0xA2, rot=4)
frame_op("yuv_to_rgb_few_lines", "yuv_to_rgb", 40, 130, out_sel=0x40, rot=0)
frame_op("yuv_scale_nv12_shrink", "yuv_scale", 301, 77, parm=(60 << 16) | (20 << 25) | 0x1041, rot=0)
frame_op("yuv_scale_i420_zoom", "yuv_scale", 41, 23, parm=(150 << 16) | (40 << 25) | 0x0005, rot=1,
         in_place=1)
frame_op("yuv_scale_mixed_layouts", "yuv_scale", 64, 64, parm=(32 << 16) | (16 << 25), rot=6)
frame_op("yuv_scale_too_small", "yuv_scale", 6, 64, parm=(32 << 16) | (16 << 25), rot=0)
frame_op("yuv_scale_bad_stride", "yuv_scale", 200, 30, in_sel=0x83, parm=(99 << 16) | (10 << 25), rot=1)


def mode_parm(out_w, out_h, mode, pad):
    """scale_plane_mode: output size, mode (stretch, fit, fill), pad (zero, gray, extend).

    Its input is 4 + width by 4 + height."""
    return (out_w - 4) | ((out_h - 4) << 16) | ((mode | pad << 2) << 24)


frame_op("mode_fit_pillarbox", "scale_plane_mode", 296, 196, parm=mode_parm(120, 120, 1, 1))
frame_op("mode_fit_extend", "scale_plane_mode", 196, 296, parm=mode_parm(100, 60, 1, 2), rot=2)
frame_op("mode_fill_unaligned", "scale_plane_mode", 592, 96, parm=mode_parm(50, 50, 2, 0), rot=3)
frame_op("mode_fill_zoom", "scale_plane_mode", 36, 16, parm=mode_parm(300, 200, 2, 1))
frame_op("mode_stretch_staged", "scale_plane_mode", 592, 236, parm=mode_parm(20, 10, 0, 0), rot=1)
frame_op("mode_fit_side_below_4", "scale_plane_mode", 592, 2, parm=mode_parm(100, 100, 1, 1))
frame_op("mode_interleaved_fit", "scale_plane_mode", 296, 36, parm=mode_parm(100, 20, 1, 0), rot=5)
frame_op("mode_bad_stride", "scale_plane_mode", 296, 36, in_sel=0x82, parm=mode_parm(60, 20, 2, 0))


# Frame pipeline: format (Lumora::pixel_format's order), sizes, mode
# (stretch, fit, fill), pad, edge, quarter turns, output (planes, rgb888,
# tensor), view layout (bit 0 aligned), output stride extra, tensor dtype
# (u8, i8, f16, f32) and flags, white balance (sub, gain, shift per
# channel), gamma selector, colour (bit 0 bt709, bit 1 full range).
FORMATS = {name: i for i, name in enumerate(
    ["planar", "rgb888", "nv12", "i420", "bgr", "rgba", "bgra", "argb", "abgr", "rgbx", "bgrx",
     "xrgb", "xbgr", "gray", "nv21", "yv12", "i422", "yuyv", "uyvy", "i444", "p010", "i010",
     "i444_10", "bayer_bggr", "bayer_rggb", "bayer_grbg", "bayer_gbrg"])}
OUTPUTS = {"planes": 0, "rgb888": 1, "tensor": 2}
# Packed outputs: kind 3, the order (rgb888, bgr, then the 32-bit orders) times 4.
OUTPUTS.update({name: 3 + 4 * i for i, name in enumerate(
    ["packed_rgb888", "bgr", "rgba", "bgra", "argb", "abgr", "rgbx", "bgrx", "xrgb", "xbgr"])})


def pipeline(name, fmt, iw, ih, ow, oh, mode=0, pad=1, edge=1, turns=0, out="rgb888", layout=0,
             extra=0, dtype=3, flags=0, wb=(0, 128, 7) * 3, gamma=0, colour=0, raw=None):
    data = struct.pack("<BHHHHBBBBBBBBB", FORMATS[fmt], iw, ih, ow, oh, mode, pad, edge, turns,
                       OUTPUTS[out], layout, extra, dtype, flags)
    data += bytes(wb) + bytes([gamma, colour])
    if raw is not None:
        # Bayer views: depth selector (8, 10, 12, 14, 16, 9 bits, RAW10, RAW12,
        # then refused ones), black level, raw gains R, G, B, demosaic (1 quad).
        depth, black, gains, quad = raw
        data += struct.pack("<BHHHHB", depth, black, *gains, quad)
    write("fuzz_pipeline", name, data + bytes((i * 37) % 256 for i in range(509)))


pipeline("packed_zoom", "rgb888", 45, 31, 130, 70, layout=6)
pipeline("packed_staged_shrink", "rgb888", 650, 23, 30, 10, turns=1, out="planes", extra=7)
pipeline("packed_fit_tensor", "rgb888", 301, 157, 96, 96, mode=1, out="tensor", flags=0x51)
pipeline("packed_odd_stride_fill", "rgb888", 157, 101, 64, 48, mode=2, layout=4, turns=2)
pipeline("planes_aligned_fill", "planar", 157, 301, 100, 60, mode=2, layout=3, out="planes",
         gamma=1)
pipeline("planes_odd_fit_extend", "planar", 200, 90, 64, 64, mode=1, pad=2, layout=8, turns=3,
         out="tensor", dtype=2, flags=3, extra=5)
pipeline("nv12_aligned_stretch", "nv12", 321, 179, 96, 64, layout=1, colour=1)
pipeline("nv12_odd_fit", "nv12", 179, 99, 80, 80, mode=1, pad=0, layout=10, out="tensor",
         dtype=1, colour=3)
pipeline("i420_fill_rotated", "i420", 95, 133, 64, 40, mode=2, turns=1, out="planes", extra=0x43)
pipeline("i420_zoom_compliant", "i420", 33, 21, 200, 90, edge=0, colour=2, dtype=0, flags=4,
         out="tensor")
pipeline("white_balance_and_lut", "rgb888", 64, 64, 64, 64, wb=(3, 200, 7, 0, 90, 6, 10, 255, 7),
         gamma=4)
pipeline("refused_fit_of_3x3", "rgb888", 3, 3, 64, 48, mode=1)
pipeline("refused_yuv_below_7", "nv12", 6, 32, 64, 48)
pipeline("refused_side_beyond_65535", "planar", 64, 64, 0x8001, 48)
pipeline("refused_empty_output", "i420", 64, 64, 0, 48)
pipeline("tensor_given_row_stride", "rgb888", 40, 30, 64, 48, out="tensor", extra=3)
pipeline("bgr_zoom", "bgr", 45, 31, 130, 70, layout=6, turns=1)
pipeline("bgra_fit_tensor", "bgra", 301, 157, 96, 96, mode=1, out="tensor", flags=0x53)
pipeline("xrgb_staged_shrink", "xrgb", 650, 23, 30, 10, out="planes", layout=5)
pipeline("gray_fill", "gray", 157, 101, 64, 48, mode=2, layout=4, turns=2)
pipeline("nv21_stretch", "nv21", 321, 179, 96, 64, layout=3, colour=1)
pipeline("yv12_aligned_fit", "yv12", 179, 99, 80, 80, mode=1, layout=1, out="tensor")
pipeline("i422_fill", "i422", 95, 133, 64, 40, mode=2, turns=1, out="planes", colour=2)
pipeline("yuyv_odd_zoom", "yuyv", 33, 21, 200, 90, layout=7, colour=3)
pipeline("uyvy_fit", "uyvy", 201, 77, 64, 64, mode=1, pad=2, layout=2)
pipeline("i444_stretch", "i444", 130, 70, 45, 31, turns=3, layout=9)
pipeline("p010_fit", "p010", 179, 99, 80, 80, mode=1, pad=0, layout=10, colour=1)
pipeline("i010_staged", "i010", 1283, 67, 64, 20, layout=4)
pipeline("i444_10_fill", "i444_10", 157, 101, 64, 48, mode=2, out="tensor", colour=2)
pipeline("refused_yuyv_below_7", "yuyv", 6, 32, 64, 48)
pipeline("out_bgr_rotated", "nv12", 321, 179, 96, 64, turns=1, out="bgr", extra=5)
pipeline("out_bgra_fit", "rgb888", 301, 157, 96, 96, mode=1, out="bgra", extra=7)
pipeline("out_xrgb_from_yuyv", "yuyv", 201, 77, 64, 48, out="xrgb")
pipeline("out_packed_rgb888", "i444", 130, 70, 45, 31, out="packed_rgb888", extra=3)
pipeline("bayer_rggb_raw10_fit", "bayer_rggb", 300, 158, 96, 96, mode=1, out="tensor", layout=4,
         raw=(6, 200, (300, 256, 500), 0))
pipeline("bayer_bggr_quad_fill", "bayer_bggr", 158, 302, 64, 40, mode=2, turns=1, out="planes",
         raw=(2, 0x0100, (256, 256, 256), 1))
pipeline("bayer_grbg_raw12_zoom", "bayer_grbg", 46, 32, 130, 70, layout=7, raw=(7, 40, (4096, 0, 1), 0))
pipeline("bayer_gbrg_16bit_staged", "bayer_gbrg", 1284, 68, 64, 20, layout=1,
         raw=(4, 0x1234, (256, 300, 256), 0))
pipeline("refused_bayer_odd_width", "bayer_rggb", 63, 48, 32, 24, raw=(0, 0, (256, 256, 256), 0))
pipeline("refused_bayer_black_at_full_scale", "bayer_rggb", 64, 48, 32, 24,
         raw=(0, 0x80FF, (256, 256, 256), 0))
pipeline("refused_bayer_gain_above_4096", "bayer_rggb", 64, 48, 32, 24,
         raw=(1, 0, (4097, 256, 256), 0))


# Images.
def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(name, w, h, colour_type, depth=8, interlace=0, palette=None, rows=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    row = (w * channels * depth + 7) // 8
    raw = b"".join(b"\0" + bytes((x * 7 + y * 13) & 255 for x in range(row))
                   for y in range(h if rows is None else rows))
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, interlace))
    if palette:
        data += png_chunk(b"PLTE", palette)
    data += png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b"")
    write("fuzz_image_decode", name, data)


png("grey.png", 17, 5, 0)
png("rgb.png", 9, 4, 2)
png("rgba.png", 6, 6, 6)
png("grey_alpha.png", 5, 3, 4)
png("palette.png", 8, 2, 3, palette=bytes(range(48)))
png("rgb16.png", 4, 4, 2, depth=16)
png("grey1bit.png", 20, 3, 0, depth=1)
png("interlaced.png", 11, 9, 2, interlace=1)
png("huge_header.png", 65535, 65535, 2, rows=1)  # pixel data cut short
png("short_large.png", 18000, 18000, 2, rows=1)  # within the limit, data cut short
write("fuzz_image_decode", "grey.pgm", b"P5\n7 3\n255\n" + bytes(range(21)))
write("fuzz_image_decode", "rgb.ppm", b"P6\n# comment\n4 2\n255\n" + bytes(range(24)))
write("fuzz_image_decode", "truncated.ppm", b"P6 4000 4000 255\n" + bytes(10))
write("fuzz_image_decode", "short_large.ppm", b"P6\n18000 18000\n255\n" + bytes(10))
write("fuzz_image_decode", "maxval.pgm", b"P5 2 2 65535\n" + bytes(8))


# Raw 4:2:0 frames: mode (bit 0 I420, bit 1 sizes taken whole, bit 2 the
# file made the frame's exact length), width and height fields, the file.
def raw_frame(name, mode, a, b, body):
    write("fuzz_image_decode", name, struct.pack("<BHH", mode, a, b) + body)


raw_frame("raw_nv12_exact", 4, 16, 8, bytes(range(200)))
raw_frame("raw_i420_odd_exact", 5, 6, 4, bytes(range(40)))
raw_frame("raw_nv12_short", 0, 16, 8, bytes(100))
raw_frame("raw_i420_huge_size", 3, 65535, 65535, bytes(64))
raw_frame("raw_nv12_zero_width", 2, 0, 7, bytes(64))


def jpeg_bytes(mode, w, h, **save):
    img = Image.new(mode, (w, h))
    img.putdata([tuple((x * 5 + y * 3 + k * 60) & 255 for k in range(len(mode)))
                 if len(mode) > 1 else (x * 5 + y * 3) & 255
                 for y in range(h) for x in range(w)])
    out = io.BytesIO()
    img.save(out, "JPEG", **save)
    return out.getvalue()


def with_frame_size(jpeg, w, h):
    """The frame header's (SOF0 or SOF2) size fields set to w x h."""
    for marker in (b"\xff\xc0", b"\xff\xc2"):
        i = jpeg.find(marker)
        if i >= 0:
            return jpeg[:i + 5] + struct.pack(">HH", h, w) + jpeg[i + 9:]
    return jpeg


rgb_jpeg = jpeg_bytes("RGB", 40, 24, quality=92, subsampling=0)
write("fuzz_image_decode", "grey.jpg", jpeg_bytes("L", 33, 17, quality=90))
write("fuzz_image_decode", "rgb444.jpg", rgb_jpeg)
write("fuzz_image_decode", "rgb420.jpg", jpeg_bytes("RGB", 35, 19, quality=75, subsampling=2))
write("fuzz_image_decode", "progressive.jpg", jpeg_bytes("RGB", 48, 40, progressive=True))
write("fuzz_image_decode", "progressive_grey.jpg", jpeg_bytes("L", 48, 40, progressive=True))
write("fuzz_image_decode", "cmyk.jpg", jpeg_bytes("CMYK", 16, 16))
write("fuzz_image_decode", "truncated.jpg", rgb_jpeg[:len(rgb_jpeg) // 2])
write("fuzz_image_decode", "huge_header.jpg", with_frame_size(rgb_jpeg, 40000, 40000))
write("fuzz_image_decode", "short_large.jpg", with_frame_size(rgb_jpeg, 18000, 18000))
write("fuzz_image_decode", "short_large_progressive.jpg",
      with_frame_size(jpeg_bytes("L", 48, 40, progressive=True), 30000, 30000))


def headers_only_jpeg(components):
    """A 16x16 frame of `components` components up to its first scan header."""
    sof = struct.pack(">BHHB", 8, 16, 16, components) + b"".join(
        struct.pack(">BBB", c, 0x11, 0) for c in range(1, components + 1))
    return (b"\xff\xd8\xff\xc0" + struct.pack(">H", 2 + len(sof)) + sof +
            b"\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x00\x00\xff\xd9")


write("fuzz_image_decode", "five_components.jpg", headers_only_jpeg(5))
