#pragma once

// The peer libraries the comparison programs are built with (each optional;
// bench/CMakeLists.txt defines LUMORA_BENCH_<PEER> for those found).

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef LUMORA_BENCH_OPENCV_DNN
#include <opencv2/dnn.hpp>
#endif
#ifdef LUMORA_BENCH_LIBYUV
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale.h>
#endif
#ifdef LUMORA_BENCH_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif
