#!/usr/bin/env bash
# Writes the seed clips of fuzz_video into DIR: a few frames each, from
# ffmpeg's test source, in the containers, codecs and decoder formats the
# reader meets (B-frames, short groups of pictures, 4:4:4, 4:2:2, 10-bit,
# grey, full range, a rotation), and an audio-only file. No video is
# committed; ./dev fuzz makes them before each run.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
src=(-f lavfi -i testsrc2=size=48x32:rate=10 -frames:v 12)
clip() {  # clip NAME ARGS...: made once; a half-made clip never stays
  local name=$1; shift
  [ -f "$name" ] && return 0
  ffmpeg -nostdin -loglevel error -y "$@" "part.$name" && mv "part.$name" "$name"
}
clip h264.mp4 "${src[@]}" -c:v libx264 -g 4 -bf 2 -pix_fmt yuv420p -movflags +faststart
clip h264_444.mkv "${src[@]}" -c:v libx264 -g 4 -pix_fmt yuv444p
clip h264_422.ts "${src[@]}" -c:v libx264 -g 4 -pix_fmt yuv422p
clip h264_10.mp4 "${src[@]}" -c:v libx264 -g 4 -pix_fmt yuv420p10le
clip rotated.mp4 -i h264.mp4 -c copy -metadata:s:v:0 rotate=90
clip mjpeg.avi "${src[@]::4}" -frames:v 4 -c:v mjpeg -pix_fmt yuvj420p
clip mpeg4.avi "${src[@]}" -c:v mpeg4 -g 4 -bf 1
clip vp9.webm "${src[@]}" -c:v libvpx-vp9 -g 4
clip gray.mkv "${src[@]}" -c:v ffv1 -pix_fmt gray
clip audio.m4a -f lavfi -i sine=duration=0.2 -c:a aac
