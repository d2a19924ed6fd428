#!/usr/bin/env bash
# lumorapostproc in gst-launch-1.0 pipelines, against the lumora tool on the
# same frames. Usage: pipelines.sh CASE TOOL PHOTO; the environment points
# GST_PLUGIN_PATH at the plugin.
set -euo pipefail
case_name=$1 tool=$2 photo=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "FAIL: $case_name: line $LINENO exited with $?" >&2' ERR
cd "$work"

# Every run bounded, so a stuck pipeline fails the test instead of hanging it.
launch() { timeout 60 gst-launch-1.0 -q "$@"; }

fail() { echo "FAIL: $*" >&2; exit 1; }

# The pipeline must fail and say $1. gst-launch-1.0 itself now and then
# stays up after an error during preroll (1 run in 60 with `identity
# error-after=1` too), so its wait is short.
expect_refusal() {
  local word=$1; shift
  if out=$(timeout 15 gst-launch-1.0 -q "$@" 2>&1); then fail "accepted: $*"; fi
  grep -q -- "$word" <<<"$out" || fail "no '$word' in: $out"
}

# Bytes from the end of a PPM (its pixels).
ppm_pixels() { tail -c "$2" "$1"; }

# The tool's --matrix and --range for the first 4:2:0 caps in a -v log.
yuv_colour() {
  local caps
  caps=$(grep -o 'caps = video/x-raw, format=(string)I420.*colorimetry.*' "$1" | head -n 1)
  case "$caps" in
    *colorimetry=\(string\)bt709*|*colorimetry=\(string\)2:3:*) echo "--matrix bt709 --range limited" ;;
    *colorimetry=\(string\)bt601*|*colorimetry=\(string\)2:4:*) echo "--matrix bt601 --range limited" ;;
    *) fail "unexpected decoded caps: $caps" ;;
  esac
}

# I420 frames in GStreamer's default layout (rows to 4 bytes) as tight planes.
tight_i420() {  # IN OUT WIDTH HEIGHT
  /usr/bin/python3 - "$@" <<'PY'
import sys
src, dst, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
planes = [(w, h), ((w + 1) // 2, (h + 1) // 2), ((w + 1) // 2, (h + 1) // 2)]
data = open(src, "rb").read()
frame = sum((pw + 3) // 4 * 4 * ph for pw, ph in planes)
out, pos = bytearray(), 0
while pos + frame <= len(data):
    for pw, ph in planes:
        stride = (pw + 3) // 4 * 4
        for y in range(ph):
            out += data[pos + y * stride:pos + y * stride + pw]
        pos += stride * ph
open(dst, "wb").write(out)
PY
}

case "$case_name" in
  videotestsrc)
    # Three frames of every input format through every rotation, out in
    # both layouts; each run must end cleanly with full frames.
    for format in NV12 I420 RGB RGBP; do
      for rotate in 0 90 180 270; do
        launch videotestsrc num-buffers=3 ! "video/x-raw,format=$format,width=161,height=97" \
          ! lumorapostproc rotate=$rotate mode=fit pad=extend ! video/x-raw,format=RGBP \
          ! filesink location=out.rgbp
        side_a=161 side_b=97
        if [ $rotate = 90 ] || [ $rotate = 270 ]; then side_a=97 side_b=161; fi
        # Planes of round_up_4(width) x height (GStreamer's default strides).
        expected=$(( 3 * 3 * ((side_a + 3) / 4 * 4) * side_b ))
        [ "$(stat -c %s out.rgbp)" = "$expected" ] || fail "$format rotate $rotate: $(stat -c %s out.rgbp) bytes"
      done
    done
    # A free height keeps the display aspect at the pixel aspect asked for,
    # which the output caps carry.
    timeout 60 gst-launch-1.0 -v videotestsrc num-buffers=1 \
      ! video/x-raw,format=NV12,width=1280,height=720 ! lumorapostproc \
      ! video/x-raw,width=320,pixel-aspect-ratio=1/1 ! filesink location=out.rgb > launch.log
    caps=$(grep 'lumorapostproc0.GstPad:src: caps' launch.log)
    for field in 'width=(int)320' 'height=(int)180' 'pixel-aspect-ratio=(fraction)1/1'; do
      grep -qF "$field" <<<"$caps" || fail "no $field in: $caps"
    done
    [ "$(stat -c %s out.rgb)" = $((320 * 180 * 3)) ] || fail "$(stat -c %s out.rgb) bytes at 320x180"
    # Equal caps and the default settings: the frames pass untouched.
    launch videotestsrc num-buffers=2 pattern=smpte ! video/x-raw,format=RGB,width=97,height=61 \
      ! lumorapostproc ! filesink location=through.rgb
    launch videotestsrc num-buffers=2 pattern=smpte ! video/x-raw,format=RGB,width=97,height=61 \
      ! filesink location=direct.rgb
    cmp through.rgb direct.rgb ;;
  rawvideo)
    # A raw NV12 file through rawvideoparse, against lumora process --in-format nv12.
    launch filesrc location="$photo" ! pngdec ! videoconvert ! videoscale \
      ! video/x-raw,format=NV12,width=480,height=300 ! filesink location=in.nv12
    launch filesrc location=in.nv12 ! rawvideoparse format=nv12 width=480 height=300 colorimetry=bt601 \
      ! lumorapostproc rotate=90 wb-r=10,5,150,7 gamma=1.2 mode=fit pad=zero \
      ! video/x-raw,format=RGB,width=224,height=224 ! filesink location=element.rgb
    "$tool" process in.nv12 tool.ppm --in-format nv12 --in-size 480x300 --matrix bt601 \
      --size 224x224 --rotate 90 --wb-r 10,5,150,7 --gamma 1.2 --fit --pad zero >/dev/null
    ppm_pixels tool.ppm $((224 * 224 * 3)) > tool.rgb
    cmp element.rgb tool.rgb ;;
  h264)
    # A short H.264 MP4 made from the photograph, decoded into the element;
    # each frame against the tool on the decoded frame.
    launch multifilesrc location="$photo" loop=true num-buffers=3 caps=image/png,framerate=30/1 \
      ! pngdec ! videoconvert ! videoscale ! video/x-raw,format=I420,width=480,height=300 \
      ! x264enc ! mp4mux ! filesink location=clip.mp4
    timeout 60 gst-launch-1.0 -v filesrc location=clip.mp4 ! decodebin ! video/x-raw,format=I420 \
      ! tee name=t t. ! queue ! filesink location=decoded.i420 \
      t. ! queue ! lumorapostproc rotate=270 ! video/x-raw,format=RGBP,width=128,height=224 \
      ! filesink location=element.rgbp > launch.log
    # The decoded caps as the first pad reports them (the element's own pad
    # is reported last, and at times after gst-launch stops printing).
    colour=$(yuv_colour launch.log)
    frame=$((480 * 300 * 3 / 2))
    frames=$(( $(stat -c %s decoded.i420) / frame ))
    [ "$frames" = 3 ] || fail "$frames decoded frames"
    : > tool.rgbp
    for i in $(seq 0 $((frames - 1))); do
      dd if=decoded.i420 of=frame.i420 bs=$frame skip=$i count=1 status=none
      "$tool" process frame.i420 frame.rgbp --in-format i420 --in-size 480x300 $colour \
        --size 128x224 --rotate 270 --format planar --raw >/dev/null
      cat frame.rgbp >> tool.rgbp
    done
    cmp element.rgbp tool.rgbp ;;
  decoders)
    # Decoders and converters that write into the buffers the element
    # offers, at widths that are no multiple of 4 or 128, against the tool
    # on the same decoded frame. Each decoder is the element's only peer, so
    # it takes the element's pool (a tee would not pass it on).
    out="video/x-raw,format=RGB,width=100,height=75"
    for size in 641x479 223x150 97x61; do
      w=${size%x*} h=${size#*x}
      launch filesrc location="$photo" ! pngdec ! videoconvert ! videoscale \
        ! "video/x-raw,format=RGB,width=$w,height=$h" ! tee name=t \
        t. ! queue ! pnmenc ! filesink location=in.ppm t. ! queue ! pngenc ! filesink location=in.png \
        t. ! queue ! jpegenc ! filesink location=in.jpg
      "$tool" process in.ppm tool.ppm --size 100x75 >/dev/null
      ppm_pixels tool.ppm $((100 * 75 * 3)) > tool.rgb
      launch filesrc location=in.ppm ! pnmdec ! lumorapostproc ! $out ! filesink location=pnm.rgb
      cmp pnm.rgb tool.rgb || fail "pnmdec $size"
      launch filesrc location=in.png ! pngdec ! lumorapostproc ! $out ! filesink location=png.rgb
      cmp png.rgb tool.rgb || fail "pngdec $size"
      launch filesrc location=in.png ! pngdec ! videoconvert ! video/x-raw,format=RGBP \
        ! lumorapostproc ! $out ! filesink location=convert.rgb
      cmp convert.rgb tool.rgb || fail "videoconvert $size"
      # jpegdec's own frame, written out losslessly, is the tool's input.
      launch filesrc location=in.jpg ! jpegdec ! video/x-raw,format=RGB ! pnmenc \
        ! filesink location=jpeg.ppm
      "$tool" process jpeg.ppm tool_jpeg.ppm --size 100x75 >/dev/null
      ppm_pixels tool_jpeg.ppm $((100 * 75 * 3)) > tool_jpeg.rgb
      launch filesrc location=in.jpg ! jpegdec ! video/x-raw,format=RGB ! lumorapostproc ! $out \
        ! filesink location=jpeg.rgb
      cmp jpeg.rgb tool_jpeg.rgb || fail "jpegdec $size"
    done
    # avdec_h264 pads its frames for its own edges (H.264 needs even sides).
    w=646 h=362
    launch multifilesrc location="$photo" loop=true num-buffers=3 caps=image/png,framerate=30/1 \
      ! pngdec ! videoconvert ! videoscale ! "video/x-raw,format=I420,width=$w,height=$h" \
      ! x264enc ! mp4mux ! filesink location=clip.mp4
    decode="filesrc location=clip.mp4 ! qtdemux ! h264parse ! avdec_h264 ! video/x-raw,format=I420"
    launch $decode ! filesink location=decoded.i420
    timeout 60 gst-launch-1.0 -v $decode ! lumorapostproc ! $out ! filesink location=h264.rgb \
      > launch.log
    tight_i420 decoded.i420 tight.i420 $w $h
    frame=$((w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)))
    frames=$(( $(stat -c %s tight.i420) / frame ))
    [ "$frames" = 3 ] || fail "$frames decoded frames"
    : > tool.rgb
    for i in $(seq 0 $((frames - 1))); do
      dd if=tight.i420 of=frame.i420 bs=$frame skip=$i count=1 status=none
      "$tool" process frame.i420 frame.ppm --in-format i420 --in-size ${w}x$h $(yuv_colour launch.log) \
        --size 100x75 >/dev/null
      ppm_pixels frame.ppm $((100 * 75 * 3)) >> tool.rgb
    done
    cmp h264.rgb tool.rgb || fail "avdec_h264 ${w}x$h" ;;
  refusals)
    # What a user mistypes: each a clear message and a non-zero exit.
    expect_refusal "wb-r is SUB,ADD,GAIN,SHIFT" videotestsrc num-buffers=1 ! lumorapostproc wb-r=1,2 ! fakesink
    expect_refusal "cannot open" videotestsrc num-buffers=1 ! lumorapostproc lut=/nonexistent ! fakesink
    expect_refusal "256 values" videotestsrc num-buffers=1 ! lumorapostproc lut=/dev/zero ! fakesink
    expect_refusal "rotate" videotestsrc num-buffers=1 ! lumorapostproc rotate=45 ! fakesink
    expect_refusal "mode" videotestsrc num-buffers=1 ! lumorapostproc mode=squash ! fakesink
    expect_refusal "gamma must be a finite number above 0" videotestsrc num-buffers=1 \
      ! lumorapostproc gamma=-1 ! fakesink
    # Any finite gamma above 0 is a curve, as in the tool and the package.
    launch videotestsrc num-buffers=1 ! lumorapostproc gamma=150 ! fakesink
    expect_refusal "colorimetry" videotestsrc num-buffers=1 \
      ! video/x-raw,format=NV12,colorimetry=bt2020 ! lumorapostproc ! fakesink
    expect_refusal "interlaced input" videotestsrc num-buffers=1 ! interlace \
      ! lumorapostproc ! fakesink
    expect_refusal "format=(string)NV16" videotestsrc num-buffers=1 ! video/x-raw,format=NV16 \
      ! lumorapostproc ! fakesink
    expect_refusal "cannot" videotestsrc num-buffers=1 ! video/x-raw,format=RGB,width=64,height=48 \
      ! lumorapostproc ! video/x-raw,width=65535,height=1 ! fakesink
    [ -z "$(ls)" ] || fail "left behind: $(ls)" ;;
  *) fail "unknown case $case_name" ;;
esac
