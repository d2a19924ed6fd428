// lumorapostproc in a GstHarness: every input format to every output
// format, rotations, modes, pads, odd sizes, foreign layouts, property
// changes between frames and refusals. The expected bytes are the library's
// frame pipeline (what `lumora process` runs) on the same frame, given as a
// decoded image or a raw 4:2:0 file would give it.

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "io/image_file.h"
#include "io/yuv_file.h"
#include "pipeline/pipeline.h"
#include "support/guard_pages.h"

namespace {

using process_settings = Lumora::pipeline_settings;

// GoogleTest calls SetUp() once, before the first test runs, so GStreamer is initialised before a
// test creates an element, a buffer or caps.
class gst_environment : public ::testing::Environment {
 public:
  void SetUp() override { gst_init(nullptr, nullptr); }
};
// Registering at namespace scope puts the environment in place before RUN_ALL_TESTS. GoogleTest
// takes ownership of the object, so nothing here deletes it; the variable exists to give the call
// a place to run.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new gst_environment);

const Lumora::io::image& photo() {
  // Decoded on the first call and shared by all later ones. A failed read is reported in whichever
  // test asked first. sample() takes remainders by the width and height, so neither may be zero.
  static Lumora::io::image img = [] {
    Lumora::io::image i;
    EXPECT_TRUE(Lumora::io::read_image(LUMORA_SAMPLE_PHOTO, i).ok);
    return i;
  }();
  return img;
}

// A frame as tight planes (rows of row_bytes, no padding).
struct frame {
  GstVideoFormat format = GST_VIDEO_FORMAT_UNKNOWN;
  int width = 0;
  int height = 0;
  // The three vectors run in parallel, one entry for each plane: planes[k] holds row_bytes[k] *
  // rows[k] bytes, and row y starts at y * row_bytes[k].
  std::vector<std::vector<uint8_t>> planes;
  std::vector<size_t> row_bytes;
  std::vector<int> rows;
};

// True for the two formats that tool_bytes copies into a yuv_frame. NV21, P010 and the other YUV
// formats of the table below are answered by other_format first and do not get this far.
bool is_yuv(GstVideoFormat f) { return f == GST_VIDEO_FORMAT_NV12 || f == GST_VIDEO_FORMAT_I420; }

// The caps formats beside NV12, I420, RGB and RGBP, by the library's names:
// their frames are the library's on a view of the same bytes.
struct caps_format {
  GstVideoFormat gst;
  Lumora::pixel_format format;
};
// Being in this table decides how a format is treated throughout: make_frame sizes its planes with
// the library's functions, tool_bytes views them without conversion, and as an output it is
// requested as packed. A format left out would get make_frame's default of three full-size planes.
constexpr caps_format OTHER_FORMATS[] = {
    {GST_VIDEO_FORMAT_BGR, Lumora::pixel_format::bgr},
    {GST_VIDEO_FORMAT_RGBA, Lumora::pixel_format::rgba},
    {GST_VIDEO_FORMAT_BGRA, Lumora::pixel_format::bgra},
    {GST_VIDEO_FORMAT_ARGB, Lumora::pixel_format::argb},
    {GST_VIDEO_FORMAT_ABGR, Lumora::pixel_format::abgr},
    {GST_VIDEO_FORMAT_RGBx, Lumora::pixel_format::rgbx},
    {GST_VIDEO_FORMAT_BGRx, Lumora::pixel_format::bgrx},
    {GST_VIDEO_FORMAT_xRGB, Lumora::pixel_format::xrgb},
    {GST_VIDEO_FORMAT_xBGR, Lumora::pixel_format::xbgr},
    {GST_VIDEO_FORMAT_GRAY8, Lumora::pixel_format::gray},
    {GST_VIDEO_FORMAT_NV21, Lumora::pixel_format::nv21},
    {GST_VIDEO_FORMAT_YV12, Lumora::pixel_format::yv12},
    {GST_VIDEO_FORMAT_Y42B, Lumora::pixel_format::i422},
    {GST_VIDEO_FORMAT_YUY2, Lumora::pixel_format::yuyv},
    {GST_VIDEO_FORMAT_UYVY, Lumora::pixel_format::uyvy},
    {GST_VIDEO_FORMAT_Y444, Lumora::pixel_format::i444},
    {GST_VIDEO_FORMAT_P010_10LE, Lumora::pixel_format::p010},
    {GST_VIDEO_FORMAT_I420_10LE, Lumora::pixel_format::i010},
    {GST_VIDEO_FORMAT_Y444_10LE, Lumora::pixel_format::i444_10},
};

// The result points into the static table, so it stays valid and is not freed.
const caps_format* other_format(GstVideoFormat f) {
  for (const caps_format& c : OTHER_FORMATS)
    if (c.gst == f) return &c;
  // Null is the ordinary answer for NV12, I420, RGB and RGBP, and callers branch on it.
  return nullptr;
}

// Bytes from the photograph: channel c of the pixels from (x0, y0) on.
uint8_t sample(int x, int y, int c) {
  const Lumora::io::image& p = photo();
  // Each step in x moves three columns and each step in y two rows, wrapping at the edges, so a
  // frame larger than the photograph is still filled. With a photograph 640 pixels wide, x = 300
  // reads column 917 % 640 = 277. The channel c must be 0, 1 or 2.
  const int px = (x * 3 + 17) % p.width;
  const int py = (y * 2 + 11) % p.height;
  return p.pixels[(static_cast<size_t>(py) * p.width + px) * 3 + c];
}

// The bytes depend on nothing but the format and the size, so two calls with the same arguments
// give the same picture, and the element and the tool can be fed from one frame in different
// layouts.
frame make_frame(GstVideoFormat format, int w, int h) {
  frame f{format, w, h, {}, {}, {}};
  // Chroma sides round up, so the last odd column and row keep their chroma: 75x45 gives 38x23. An
  // NV12 chroma row is then 2 * 38 = 76 bytes, one more than its luma row.
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  if (const caps_format* o = other_format(format)) {
    // Bytes of the photograph, whatever they mean in the format.
    for (int k = 0; k < Lumora::pixel_format_planes(o->format); ++k) {
      // The sizes come from the library, which accounts for subsampling and for samples wider than
      // a byte. Both entries must be pushed before the plane is allocated, because its size is
      // read back from index k.
      f.row_bytes.push_back(Lumora::pixel_format_row_bytes(o->format, k, w));
      f.rows.push_back(static_cast<int>(Lumora::pixel_format_rows(o->format, k, h)));
      std::vector<uint8_t> p(f.row_bytes[k] * f.rows[k]);
      for (int y = 0; y < f.rows[k]; ++y)
        for (size_t x = 0; x < f.row_bytes[k]; ++x)
          p[y * f.row_bytes[k] + x] = sample(static_cast<int>(x / 3), y, static_cast<int>(x % 3));
      f.planes.push_back(std::move(p));
    }
    return f;
  }
  switch (format) {
    case GST_VIDEO_FORMAT_NV12:
      f.row_bytes = {size_t(w), size_t(2 * cw)};
      f.rows = {h, ch};
      break;
    case GST_VIDEO_FORMAT_I420:
      f.row_bytes = {size_t(w), size_t(cw), size_t(cw)};
      f.rows = {h, ch, ch};
      break;
    case GST_VIDEO_FORMAT_RGB:
      f.row_bytes = {3 * size_t(w)};
      f.rows = {h};
      break;
    // Three planes of w bytes by h rows, which is RGBP. A format with no case above and no entry
    // in OTHER_FORMATS would land here too.
    default:
      f.row_bytes = {size_t(w), size_t(w), size_t(w)};
      f.rows = {h, h, h};
      break;
  }
  for (size_t k = 0; k < f.rows.size(); ++k) {
    std::vector<uint8_t> p(f.row_bytes[k] * f.rows[k]);
    for (int y = 0; y < f.rows[k]; ++y)
      for (size_t x = 0; x < f.row_bytes[k]; ++x) {
        const bool packed = format == GST_VIDEO_FORMAT_RGB;
        // Packed RGB takes channel x % 3 of pixel x / 3. Otherwise plane 0 takes channel 1, plane
        // 1 alternates channels 0 and 1, and plane 2 alternates 2 and 0: for k = 2 and odd x the
        // sum is 3, which the c % 3 below turns into 0. Planes thus differ from each other, and
        // swapped planes or swapped NV12 chroma bytes change the result.
        const int c =
            packed ? static_cast<int>(x % 3) : static_cast<int>(k == 0 ? 1 : k * 2 - 2 + x % 2);
        p[y * f.row_bytes[k] + x] =
            sample(packed ? static_cast<int>(x / 3) : static_cast<int>(x), y, c % 3);
      }
    f.planes.push_back(std::move(p));
  }
  return f;
}

// How a buffer holds the frame's planes.
enum class layout { library, foreign, plain };

// Returns a new buffer with one reference, which gst_harness_push takes over. All three layouts
// fill the same offsets, strides and size, so a single loop copies the rows whatever the layout.
GstBuffer* make_buffer(const frame& f, layout how) {
  gsize offsets[GST_VIDEO_MAX_PLANES] = {};
  gint strides[GST_VIDEO_MAX_PLANES] = {};
  // The foreign layout starts 40 bytes in, gives each plane a different unaligned stride and
  // leaves 24 bytes after each plane. For NV12 at 75x45 the strides are 84 and 88, and the chroma
  // begins at 40 + 84 * 45 + 24 = 3844, which cannot be worked out from the caps.
  size_t size = how == layout::foreign ? 40 : 0;
  for (size_t k = 0; k < f.planes.size(); ++k) {
    const size_t rb = f.row_bytes[k];
    // In the library layout both the stride and the number of rows round up to 128. A 75x45 luma
    // plane takes 128 * 128 bytes and the next plane starts at 16384, aligned relative to the
    // start of the buffer.
    const size_t stride = how == layout::library ? (rb + 127) & ~size_t{127} : rb + 9 + 3 * k;
    const size_t rows =
        how == layout::library ? (size_t(f.rows[k]) + 127) & ~size_t{127} : f.rows[k];
    offsets[k] = size;
    strides[k] = static_cast<gint>(stride);
    size += stride * rows + (how == layout::foreign ? 24 : 0);
  }
  if (how == layout::plain) {  // GStreamer's own layout, which needs no meta
    // Replaces everything the loop above worked out, the size included, with the values GStreamer
    // derives from format, width and height.
    GstVideoInfo info;
    gst_video_info_set_format(&info, f.format, f.width, f.height);
    std::copy(info.offset, info.offset + GST_VIDEO_MAX_PLANES, offsets);
    std::copy(info.stride, info.stride + GST_VIDEO_MAX_PLANES, strides);
    size = GST_VIDEO_INFO_SIZE(&info);
  }
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  // GStreamer takes the alignment as a mask, so 127 asks for a start address that is a multiple of
  // 128. Without it the library layout would have aligned offsets from an unaligned base.
  params.align = 127;
  GstBuffer* buf = gst_buffer_new_allocate(nullptr, size, &params);
  GstMapInfo map;
  gst_buffer_map(buf, &map, GST_MAP_WRITE);
  std::memset(map.data, 0xA5, map.size);  // padding never read as picture
  for (size_t k = 0; k < f.planes.size(); ++k)
    for (int y = 0; y < f.rows[k]; ++y)
      std::memcpy(map.data + offsets[k] + size_t(y) * strides[k],
                  f.planes[k].data() + y * f.row_bytes[k], f.row_bytes[k]);
  gst_buffer_unmap(buf, &map);
  // The meta is what tells the element where the planes of the other two layouts lie. A plain
  // buffer goes without, so the element has to fall back on the default layout of the caps.
  if (how != layout::plain)
    gst_buffer_add_video_meta_full(buf, GST_VIDEO_FRAME_FLAG_NONE, f.format, f.width, f.height,
                                   static_cast<guint>(f.planes.size()), offsets, strides);
  return buf;
}

// The same colour description twice: `caps` for the element's input caps, matrix and range for the
// library. The members must agree, or the expected bytes belong to another conversion. The
// defaults match the "bt601" that most tests put in their caps.
struct colour {
  const char* caps = "bt601";
  Lumora::yuv_matrix_t matrix = Lumora::LUMORA_YUV_BT601;
  Lumora::yuv_range_t range = Lumora::LUMORA_YUV_LIMITED;
};

// The tool's bytes for the frame: RGB888 rows or three planes, tight.
std::vector<uint8_t> tool_bytes(const frame& f, const process_settings& s, const colour& c = {}) {
  Lumora::FramePipeline pipeline;
  // These two own the pixels that `in` points to in the YUV and RGB branches, so they are declared
  // here, outside the branches, and live until the pipeline has run.
  Lumora::io::yuv_frame yuv;
  Lumora::io::image img{f.width, f.height, 3, {}};
  Lumora::frame_view in;
  if (const caps_format* o = other_format(f.format)) {
    in.format = o->format;
    in.width = f.width;
    in.height = f.height;
    // The view points straight at the frame's tight planes, so each stride is simply the row
    // length.
    for (size_t k = 0; k < f.planes.size(); ++k) {
      in.planes[k] = f.planes[k].data();
      in.strides[k] = f.row_bytes[k];
    }
    in.matrix = c.matrix;
    in.range = c.range;
  } else if (is_yuv(f.format)) {
    // The library's own frame chooses its strides, so the tight rows are copied in one at a time,
    // as a block copy would be wrong wherever a stride exceeds the row.
    yuv = Lumora::io::yuv_frame(
        f.format == GST_VIDEO_FORMAT_NV12 ? Lumora::LUMORA_YUV420_NV12 : Lumora::LUMORA_YUV420_I420,
        f.width, f.height);
    for (size_t k = 0; k < f.planes.size(); ++k)
      for (int y = 0; y < f.rows[k]; ++y)
        std::memcpy(yuv.frame().planes[k] + size_t(y) * yuv.frame().strides[k],
                    f.planes[k].data() + y * f.row_bytes[k], f.row_bytes[k]);
    in = Lumora::yuv420_view(yuv.frame(), c.matrix, c.range);
  } else {
    if (f.format == GST_VIDEO_FORMAT_RGB) {
      img.pixels = f.planes[0];
    } else {
      img.pixels.resize(size_t(f.width) * f.height * 3);
      // Interleaves the three planes into RGB888: byte i is pixel i / 3 of plane i % 3, so byte 7
      // comes from pixel 2 of plane 1.
      for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = f.planes[i % 3][i / 3];
    }
    in = Lumora::rgb888_view(img.pixels.data(), f.width, f.height, 3 * size_t(f.width));
  }
  // The check comes before the run because it supplies the output size that the buffer below
  // needs. Failures are recorded with the library's reason and do not stop the test at this point.
  const Lumora::pipeline_result check = Lumora::FramePipeline::check(in, s);
  EXPECT_TRUE(check.ok()) << check.reason;
  // The 128 spare bytes leave room to move the start up to the next multiple of 128, which is at
  // most 127 bytes further on. Only output_bytes from there are returned.
  std::vector<uint8_t> out(check.output_bytes + 128);
  auto* dst =
      reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) & ~uintptr_t{127});
  const Lumora::pipeline_result r = pipeline.run(in, s, dst);
  EXPECT_TRUE(r.ok()) << r.reason;
  return {dst, dst + check.output_bytes};
}

std::string caps_text(GstVideoFormat format, int w, int h, const char* colorimetry = nullptr) {
  std::string caps = std::string("video/x-raw,format=") + gst_video_format_to_string(format) +
                     ",width=" + std::to_string(w) + ",height=" + std::to_string(h) +
                     ",framerate=30/1";
  // Colorimetry is added for YUV formats alone, so callers can pass "bt601" for any input format
  // and RGB caps come out without it.
  if (colorimetry != nullptr && GST_VIDEO_FORMAT_INFO_IS_YUV(gst_video_format_get_info(format)))
    caps += std::string(",colorimetry=") + colorimetry;
  return caps;
}

struct pulled {
  std::vector<uint8_t> bytes;  // tight, as tool_bytes
  bool meta = false;
  bool library_layout = true;  // every plane 128-byte aligned with a stride a multiple of 128
  // Size of the whole buffer, row padding included, where `bytes` leaves the padding out.
  gsize size = 0;
};

// Borrows both arguments; the caller still owns the buffer and the caps. The caps must be those
// the buffer was produced with, since they give the format and size used for reading.
pulled read_output(GstBuffer* buf, GstCaps* caps) {
  pulled p;
  GstVideoInfo info;
  gst_video_info_from_caps(&info, caps);
  GstVideoFrame vf;
  // The mapping uses the buffer's GstVideoMeta when there is one and the default layout of the
  // caps otherwise, so the same reading code serves both kinds of output.
  EXPECT_TRUE(gst_video_frame_map(&vf, &info, buf, GST_MAP_READ));
  p.meta = gst_buffer_get_video_meta(buf) != nullptr;
  p.size = gst_buffer_get_size(buf);
  const int planes = GST_VIDEO_FRAME_N_PLANES(&vf);
  // Bytes of picture in a row: for 33 pixels, 3 * 33 = 99 in RGB and 33 in a plane of RGBP. The
  // loop below uses this length and the full height for each plane, which fits the packed and
  // planar RGB outputs tested here but would not fit subsampled chroma.
  const size_t row = size_t(GST_VIDEO_FRAME_COMP_PSTRIDE(&vf, 0)) * info.width;
  for (int k = 0; k < planes; ++k) {
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&vf, k));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&vf, k);
    p.library_layout =
        p.library_layout && reinterpret_cast<uintptr_t>(data) % 128 == 0 && stride % 128 == 0;
    for (int y = 0; y < info.height; ++y)
      p.bytes.insert(p.bytes.end(), data + y * stride, data + y * stride + row);
  }
  gst_video_frame_unmap(&vf);
  return p;
}

// One element in a harness with its own bus, for the error messages.
class element {
 public:
  // `properties` is written as on a gst-launch command line, so values with spaces need quotes.
  // The factory can be replaced to run another element through the same harness.
  explicit element(const std::string& properties = "",
                   const std::string& factory = "lumorapostproc") {
    h_ = gst_harness_new_parse((factory + " name=tested " + properties).c_str());
    // The harness wraps a parsed description in a bin, so the element itself is looked up by the
    // name given above. The lookup returns a reference of its own, released in the destructor.
    element_ = gst_bin_get_by_name(GST_BIN(h_->element), "tested");
    bus_ = gst_bus_new();
    // Errors posted by the element travel up to its bin and from there to this bus, where error()
    // finds them.
    gst_element_set_bus(h_->element, bus_);
  }
  ~element() {
    // Gives back the reference from the lookup; the bin keeps its own until the teardown. The bus
    // is released last, after the elements that post to it are gone.
    gst_object_unref(element_);
    gst_harness_teardown(h_);
    gst_object_unref(bus_);
  }
  GstHarness* h() { return h_; }
  GstElement* get() { return element_; }

  void caps(const std::string& in, const std::string& out, bool downstream_meta = true) {
    // Offered before the caps are set, so that it is already in place when the element asks
    // downstream about allocation. Without it the element has to write the default strides.
    if (downstream_meta)
      gst_harness_add_propose_allocation_meta(h_, GST_VIDEO_META_API_TYPE, nullptr);
    gst_harness_set_src_caps_str(h_, in.c_str());
    gst_harness_set_sink_caps_str(h_, out.c_str());
  }
  GstFlowReturn push(GstBuffer* b) { return gst_harness_push(h_, b); }
  // A null buffer means that no output arrived; it becomes a failed expectation and an empty
  // result, so the caller's comparison fails too and nothing is dereferenced.
  pulled pull() {
    GstBuffer* b = gst_harness_pull(h_);
    EXPECT_NE(b, nullptr);
    if (b == nullptr) return {};
    // Taken from the pad and not from the text passed to caps(), because downstream may have left
    // the size open for the element to choose.
    GstCaps* caps = gst_pad_get_current_caps(h_->sinkpad);
    pulled p = read_output(b, caps);
    gst_caps_unref(caps);
    gst_buffer_unref(b);
    return p;
  }
  // The text of the first error posted, or "".
  std::string error() {
    // Does not wait. Messages of other types ahead of the error are discarded and the error itself
    // is removed, so a second call looks for the next one.
    GstMessage* m = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR);
    if (m == nullptr) return "";
    GError* e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    // Copied before the GError that owns the text is freed.
    std::string text = e->message;
    g_error_free(e);
    gst_message_unref(m);
    return text;
  }

 private:
  GstHarness* h_ = nullptr;
  GstElement* element_ = nullptr;  // inside the harness's bin
  GstBus* bus_ = nullptr;
};

// The library settings that correspond to an element with the given rotate, mode and pad and
// nothing else set. Tests of further properties start from these and change the matching fields.
process_settings settings(int out_w, int out_h, bool rgb888, int rotate = 0,
                          Lumora::scale_mode mode = Lumora::scale_mode::stretch,
                          Lumora::pad_mode pad = Lumora::pad_mode::gray) {
  process_settings s;
  s.out_width = out_w;
  s.out_height = out_h;
  s.output = rgb888 ? Lumora::output_kind::rgb888 : Lumora::output_kind::planes;
  s.rotate_degrees = rotate;
  s.mode = mode;
  s.pad = pad;
  // Elements created without an edge property are compared with these settings, so this has to
  // stay equal to the element's own default.
  s.edge = Lumora::scaler_edge::extend;
  const Lumora::gamma_correction_params_t id = Lumora::identity_lut();
  s.gamma = {id, id, id};
  return s;
}

// These words and those of pad_name are used twice, as property values in the element's
// description and as parts of the test names, so they must stay values the element accepts.
const char* mode_name(Lumora::scale_mode m) {
  return m == Lumora::scale_mode::fit ? "fit" : m == Lumora::scale_mode::fill ? "fill" : "stretch";
}
const char* pad_name(Lumora::pad_mode p) {
  return p == Lumora::pad_mode::zero ? "zero" : p == Lumora::pad_mode::gray ? "gray" : "extend";
}

struct job {
  GstVideoFormat in;
  GstVideoFormat out;
  int in_w, in_h, out_w, out_h;
  int rotate;
  Lumora::scale_mode mode;
  Lumora::pad_mode pad;
};

// Gives, for example, NV12_75x45_to_RGB_33x21_r0_stretch_gray. GoogleTest accepts letters, digits
// and underscores in these names and requires each to be unique, so two identical rows in the
// table of jobs would clash.
std::string job_name(const job& j) {
  return std::string(gst_video_format_to_string(j.in)) + "_" + std::to_string(j.in_w) + "x" +
         std::to_string(j.in_h) + "_to_" + gst_video_format_to_string(j.out) + "_" +
         std::to_string(j.out_w) + "x" + std::to_string(j.out_h) + "_r" + std::to_string(j.rotate) +
         "_" + mode_name(j.mode) + "_" + pad_name(j.pad);
}

// GoogleTest prints the case by its name, not as bytes.
void PrintTo(const job& j, std::ostream* os) { *os << job_name(j); }

// Runs one frame of the job through the element; the element's bytes and the tool's.
void expect_tool_bytes(const job& j, layout how, bool downstream_meta) {
  // The job is stated twice, as property text for the element and as settings for the tool below,
  // so a property that is parsed wrongly shows up as different bytes.
  element e("rotate=" + std::to_string(j.rotate) + " mode=" + mode_name(j.mode) +
            " pad=" + pad_name(j.pad));
  e.caps(caps_text(j.in, j.in_w, j.in_h, "bt601"), caps_text(j.out, j.out_w, j.out_h),
         downstream_meta);
  const frame f = make_frame(j.in, j.in_w, j.in_h);
  // A failed push leaves this helper at once with the element's message, as there would be no
  // output to pull.
  ASSERT_EQ(e.push(make_buffer(f, how)), GST_FLOW_OK) << e.error();
  const pulled p = e.pull();
  process_settings s =
      settings(j.out_w, j.out_h, j.out == GST_VIDEO_FORMAT_RGB, j.rotate, j.mode, j.pad);
  // settings() knows just RGB888 and planes. The remaining outputs are packed formats, which need
  // the output kind and the exact byte order.
  if (const caps_format* o = other_format(j.out)) {
    s.output = Lumora::output_kind::packed;
    s.packed_format = o->format;
  }
  EXPECT_EQ(p.bytes, tool_bytes(f, s));
  // The output carries GstVideoMeta exactly when downstream said it understands it. The aligned
  // layout is checked in that case alone, since default strides need not be multiples of 128.
  EXPECT_EQ(p.meta, downstream_meta);
  if (downstream_meta) {
    EXPECT_TRUE(p.library_layout);
  }
}

using Lumora::pad_mode;
using Lumora::scale_mode;
constexpr GstVideoFormat NV12 = GST_VIDEO_FORMAT_NV12, I420 = GST_VIDEO_FORMAT_I420,
                         RGB = GST_VIDEO_FORMAT_RGB, RGBP = GST_VIDEO_FORMAT_RGBP;

// Each job runs under the three tests below, which vary how the input buffer is laid out and
// whether downstream supports the meta.
class ElementBytes : public ::testing::TestWithParam<job> {};

TEST_P(ElementBytes, AreTheToolsInTheLibraryLayout) {
  expect_tool_bytes(GetParam(), layout::library, true);
}
TEST_P(ElementBytes, AreTheToolsFromForeignStridesAndOffsets) {
  expect_tool_bytes(GetParam(), layout::foreign, true);
}
// No meta on either side, so the element must derive both the input and the output layout from the
// caps alone.
TEST_P(ElementBytes, AreTheToolsWithDefaultStridesBothSides) {
  expect_tool_bytes(GetParam(), layout::plain, false);
}

// The sizes are input width and height, then output width and height. Fitting 96x54 into 40x40
// unturned gives a picture 40 wide and about 22 rows high (40 * 54 / 96 = 22.5), so bars remain
// and the pad shows in the bytes.
const job jobs[] = {
    // Each input format to each output format, odd sizes.
    {NV12, RGB, 75, 45, 33, 21, 0, scale_mode::stretch, pad_mode::gray},
    {NV12, RGBP, 75, 45, 33, 21, 0, scale_mode::stretch, pad_mode::gray},
    {I420, RGB, 61, 47, 97, 53, 0, scale_mode::stretch, pad_mode::gray},
    {I420, RGBP, 61, 47, 97, 53, 0, scale_mode::stretch, pad_mode::gray},
    {RGB, RGB, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {RGB, RGBP, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {RGBP, RGB, 130, 67, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {RGBP, RGBP, 130, 67, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    // Every rotation (the output size is after it).
    {NV12, RGBP, 64, 48, 30, 50, 90, scale_mode::stretch, pad_mode::gray},
    {NV12, RGB, 64, 48, 50, 30, 180, scale_mode::stretch, pad_mode::gray},
    {RGB, RGB, 64, 48, 30, 50, 270, scale_mode::stretch, pad_mode::gray},
    {RGBP, RGBP, 64, 48, 30, 50, 90, scale_mode::stretch, pad_mode::gray},
    // Every mode and pad, from RGB and from 4:2:0.
    {RGB, RGB, 96, 54, 40, 40, 0, scale_mode::fit, pad_mode::zero},
    {RGB, RGBP, 96, 54, 40, 40, 90, scale_mode::fit, pad_mode::gray},
    {RGBP, RGB, 96, 54, 40, 40, 0, scale_mode::fit, pad_mode::extend},
    {RGB, RGB, 96, 54, 40, 40, 0, scale_mode::fill, pad_mode::gray},
    {NV12, RGB, 96, 54, 40, 40, 0, scale_mode::fit, pad_mode::zero},
    {I420, RGBP, 96, 54, 40, 40, 270, scale_mode::fit, pad_mode::extend},
    {NV12, RGBP, 96, 54, 40, 40, 0, scale_mode::fill, pad_mode::gray},
    // The other inputs, and the other outputs.
    {GST_VIDEO_FORMAT_BGR, RGB, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_RGBA, RGBP, 77, 39, 41, 29, 90, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_BGRA, RGB, 96, 54, 40, 40, 0, scale_mode::fit, pad_mode::zero},
    {GST_VIDEO_FORMAT_ARGB, RGB, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_ABGR, RGB, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_RGBx, RGB, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_BGRx, RGBP, 96, 54, 40, 40, 0, scale_mode::fill, pad_mode::gray},
    {GST_VIDEO_FORMAT_xRGB, RGB, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_xBGR, RGB, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_GRAY8, RGB, 77, 39, 41, 29, 180, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_NV21, RGB, 75, 45, 33, 21, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_YV12, RGBP, 61, 47, 97, 53, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_Y42B, RGB, 75, 45, 33, 21, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_YUY2, RGB, 75, 45, 33, 21, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_UYVY, RGBP, 96, 54, 40, 40, 0, scale_mode::fit, pad_mode::extend},
    {GST_VIDEO_FORMAT_Y444, RGB, 75, 45, 33, 21, 270, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_P010_10LE, RGB, 75, 45, 33, 21, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_I420_10LE, RGB, 75, 45, 33, 21, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_Y444_10LE, RGBP, 96, 54, 40, 40, 0, scale_mode::fill, pad_mode::gray},
    {NV12, GST_VIDEO_FORMAT_BGR, 75, 45, 33, 21, 0, scale_mode::stretch, pad_mode::gray},
    {RGB, GST_VIDEO_FORMAT_BGRA, 77, 39, 41, 29, 90, scale_mode::stretch, pad_mode::gray},
    {I420, GST_VIDEO_FORMAT_RGBA, 61, 47, 97, 53, 0, scale_mode::stretch, pad_mode::gray},
    {RGBP, GST_VIDEO_FORMAT_ARGB, 130, 67, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {GST_VIDEO_FORMAT_YUY2, GST_VIDEO_FORMAT_ABGR, 75, 45, 33, 21, 0, scale_mode::stretch,
     pad_mode::gray},
    {RGB, GST_VIDEO_FORMAT_RGBx, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {RGB, GST_VIDEO_FORMAT_BGRx, 96, 54, 40, 40, 0, scale_mode::fit, pad_mode::gray},
    {RGB, GST_VIDEO_FORMAT_xRGB, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
    {RGB, GST_VIDEO_FORMAT_xBGR, 77, 39, 41, 29, 0, scale_mode::stretch, pad_mode::gray},
};

INSTANTIATE_TEST_SUITE_P(Jobs, ElementBytes, ::testing::ValuesIn(jobs),
                         [](const ::testing::TestParamInfo<job>& i) { return job_name(i.param); });

// Frames read in place (and the staged ones) are read within their bytes:
// each buffer ends at an inaccessible page and starts after one.
TEST(ElementMemory, ReadsNothingOutsideTheInputBuffer) {
  // Format, width, height and a stride that replaces the default one, or 0 to keep it. The 231 is
  // 77 * 3, where GStreamer's default would round up to 232.
  const std::tuple<GstVideoFormat, int, int, int> cases[] = {
      {NV12, 256, 37, 0},   // in place: strides 256, planes 128-byte aligned
      {I420, 256, 38, 0},   // in place: strides 256, 128, 128
      {RGB, 128, 37, 0},    // in place: rows of 384 bytes
      {RGB, 77, 37, 231},   // in place at an odd address: rows of exactly 77 pixels
      {RGBP, 128, 37, 0}};  // staged: planes 37 rows apart
  for (const auto& [format, w, h, packed_stride] : cases) {
    const frame f = make_frame(format, w, h);
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, w, h);
    // Only the stride changes here; the size held in `info` still belongs to the default layout,
    // which is why `size` is worked out separately. For 77x37 it is 231 * 37 = 8547, an odd
    // number, so a block ending at a page boundary starts at an odd address.
    if (packed_stride != 0) info.stride[0] = packed_stride;
    const size_t size = packed_stride != 0 ? size_t(packed_stride) * h : GST_VIDEO_INFO_SIZE(&info);
    lumora_test::guard_page_block block(1, static_cast<int>(size));
    for (size_t k = 0; k < f.planes.size(); ++k)
      for (int y = 0; y < f.rows[k]; ++y)
        std::memcpy(block.data() + info.offset[k] + size_t(y) * info.stride[k],
                    f.planes[k].data() + y * f.row_bytes[k], f.row_bytes[k]);
    // The memory is wrapped without a copy and without a function to free it, so `block` must
    // outlive the buffer. It is declared before the element and therefore destroyed after it.
    GstBuffer* b = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, block.data(), size, 0,
                                               size, nullptr, nullptr);
    gst_buffer_add_video_meta_full(b, GST_VIDEO_FRAME_FLAG_NONE, format, w, h,
                                   GST_VIDEO_INFO_N_PLANES(&info), info.offset, info.stride);
    element e("rotate=90");
    e.caps(caps_text(format, w, h, "bt601"), caps_text(RGBP, 40, 60));
    ASSERT_EQ(e.push(b), GST_FLOW_OK) << gst_video_format_to_string(format) << " " << w;
    EXPECT_EQ(e.pull().bytes, tool_bytes(f, settings(40, 60, false, 90)))
        << gst_video_format_to_string(format) << " " << w;
  }
}

TEST(ElementColour, MatrixAndRangeComeFromTheCaps) {
  // The numeric strings are GStreamer's range:matrix:transfer:primaries form. A leading 1 is full
  // range, then 4 is BT.601 and 3 is BT.709. They are needed because the short names bt601 and
  // bt709 both mean limited range.
  const colour cases[] = {{"bt601", Lumora::LUMORA_YUV_BT601, Lumora::LUMORA_YUV_LIMITED},
                          {"bt709", Lumora::LUMORA_YUV_BT709, Lumora::LUMORA_YUV_LIMITED},
                          {"1:4:0:0", Lumora::LUMORA_YUV_BT601, Lumora::LUMORA_YUV_FULL},
                          {"1:3:0:0", Lumora::LUMORA_YUV_BT709, Lumora::LUMORA_YUV_FULL}};
  for (const colour& c : cases) {
    element e;
    // Input and output have the same size, so no scaling hides a difference between the colour
    // conversions.
    e.caps(caps_text(NV12, 40, 30, c.caps), caps_text(RGB, 40, 30));
    const frame f = make_frame(NV12, 40, 30);
    ASSERT_EQ(e.push(make_buffer(f, layout::library)), GST_FLOW_OK) << c.caps;
    EXPECT_EQ(e.pull().bytes, tool_bytes(f, settings(40, 30, true), c)) << c.caps;
  }
}

// video/x-bayer input in the layout of GStreamer's Bayer elements (one
// plane, rows padded to 4 bytes, no meta): each order is the library's
// Bayer view of the same bytes, with the raw properties; quad halves the
// output's open size.
TEST(ElementBayer, EachOrderAndDemosaicIsTheLibrarysBytes) {
  const std::pair<const char*, Lumora::pixel_format> orders[] = {
      {"bggr", Lumora::pixel_format::bayer_bggr},
      {"rggb", Lumora::pixel_format::bayer_rggb},
      {"grbg", Lumora::pixel_format::bayer_grbg},
      {"gbrg", Lumora::pixel_format::bayer_gbrg}};
  const int w = 642;
  const int h = 480;
  const size_t stride = (w + 3) & ~3;  // GST_ROUND_UP_4
  // A width of 642 gives a stride of 644, which leaves two bytes of 0xA5 at the end of each row.
  // Reading them as picture would change the result at the right edge.
  std::vector<uint8_t> bytes(stride * h, 0xA5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bytes[y * stride + x] = sample(x, y, (x + y) % 3);
  for (const auto& [name, format] : orders)
    for (const auto demosaic : {Lumora::demosaic_method::mhc, Lumora::demosaic_method::quad}) {
      const bool quad = demosaic == Lumora::demosaic_method::quad;
      SCOPED_TRACE(std::string(name) + (quad ? " quad" : " mhc"));
      element e(std::string("black-level=12 raw-gains=300,256,410 rotate=90") +
                (quad ? " demosaic=quad" : ""));
      gst_harness_set_src_caps_str(e.h(), (std::string("video/x-bayer,format=") + name +
                                           ",width=642,height=480,framerate=30/1")
                                              .c_str());
      // The size is left open on purpose, so the element has to choose it. A quarter turn of
      // 642x480 gives 480x642, and quad halves that to 240x321.
      gst_harness_set_sink_caps_str(e.h(), "video/x-raw,format=RGBP");
      GstBuffer* b = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
      gst_buffer_fill(b, 0, bytes.data(), bytes.size());
      ASSERT_EQ(e.push(b), GST_FLOW_OK) << e.error();
      const pulled got = e.pull();

      // The expected bytes are built by hand because make_frame and tool_bytes have no Bayer
      // formats. The view reads the same array the buffer was filled from, with the padded stride.
      Lumora::frame_view in;
      in.format = format;
      in.width = w;
      in.height = h;
      in.planes[0] = bytes.data();
      in.strides[0] = stride;
      // Names the size the element should have chosen. If it chose another, the two byte vectors
      // would normally differ in length as well as content.
      process_settings s = settings(quad ? 240 : 480, quad ? 321 : 642, false, 90);
      s.black_level = 12;
      s.raw_gains = {300, 256, 410};
      s.demosaic = demosaic;
      const Lumora::pipeline_result c = Lumora::FramePipeline::check(in, s);
      ASSERT_TRUE(c.ok()) << c.reason;
      std::vector<uint8_t> out(c.output_bytes + 128);
      auto* dst = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(out.data()) + 127) &
                                             ~uintptr_t{127});
      Lumora::FramePipeline p;
      ASSERT_TRUE(p.run(in, s, dst).ok());
      EXPECT_EQ(got.bytes, std::vector<uint8_t>(dst, dst + c.output_bytes));
    }
}

// Bayer frames and values the library refuses post its reason and push
// nothing: at negotiation, or (raw-gains set while playing) at the frame.
TEST(ElementBayer, RefusedFramesAndValuesNameWhy) {
  struct refusal {
    const char* sides;
    const char* property;
    const char* value;
    const char* says;
  };
  // The first row is refused for its size, with no property involved. The others have a valid size
  // and a bad value: one black level, one gain beyond the accepted range, and one list that is a
  // value short.
  const refusal cases[] = {
      {"width=641,height=480", nullptr, nullptr, "width and height must be even"},
      {"width=640,height=480", "black-level", "255", "a black level of 255"},
      {"width=640,height=480", "raw-gains", "256,4097,256", "raw-gains must be R,G,B"},
      {"width=640,height=480", "raw-gains", "256,256", "raw-gains must be R,G,B"}};
  for (const refusal& c : cases) {
    element e;
    gst_harness_set_src_caps_str(
        e.h(), (std::string("video/x-bayer,format=rggb,") + c.sides + ",framerate=30/1").c_str());
    gst_harness_set_sink_caps_str(e.h(), caps_text(RGB, 64, 64).c_str());
    // Set after the caps, so these values are not yet known when the caps are first offered.
    if (c.property != nullptr) gst_util_set_object_arg(G_OBJECT(e.get()), c.property, c.value);
    // Room for the larger of the two sizes, whose 641 pixels pad to 644 bytes a row.
    GstBuffer* b = gst_buffer_new_allocate(nullptr, 644 * 480, nullptr);
    // Any result but OK will do, because a bad size and a bad value are refused at different
    // moments and need not return the same code.
    EXPECT_NE(e.push(b), GST_FLOW_OK) << c.says;
    EXPECT_NE(e.error().find(c.says), std::string::npos) << c.says;
    EXPECT_EQ(gst_harness_buffers_in_queue(e.h()), 0u);
  }
}

TEST(ElementSettings, WhiteBalanceGammaLutAndEdgeAreTheTools) {
  const std::string lut_path = testing::TempDir() + "lumorapostproc_lut.bin";
  // An inverting table: 0 maps to 255 and 255 to 0. No gamma curve looks like it, so it is clear
  // which of the two the element applied.
  Lumora::gamma_correction_params_t lut{};
  for (int x = 0; x < 256; ++x) lut.lut[x] = static_cast<uint8_t>(255 - x);
  // The stream is a temporary, destroyed at the end of this statement. That closes the file and
  // writes it out before the element opens it.
  std::ofstream(lut_path, std::ios::binary).write(reinterpret_cast<const char*>(lut.lut), 256);
  const frame f = make_frame(RGB, 50, 40);
  process_settings gamma = settings(30, 20, true);
  // In the order R, G, B. The properties below do not mention green, so its entry is the element's
  // default white balance.
  gamma.wb = {{{10, 5, 150, 7}, {0, 0, 128, 7}, {3, 0, 100, 6}}};
  const Lumora::gamma_correction_params_t g = Lumora::gamma_lut(1.8);
  gamma.gamma = {g, g, g};
  gamma.edge = Lumora::scaler_edge::compliant;
  // The second case sets both gamma and lut, yet this expects the file's table alone: a given lut
  // takes the place of the gamma curve.
  process_settings table = settings(30, 20, true);
  table.gamma = {lut, lut, lut};
  const std::pair<std::string, process_settings> cases[] = {
      {"wb-r=10,5,150,7 wb-b=\"3, 0, 100, 6\" gamma=1.8 edge=compliant", gamma},
      {"gamma=1.8 lut=" + lut_path, table}};
  for (const auto& [properties, s] : cases) {
    element e(properties);
    e.caps(caps_text(RGB, 50, 40), caps_text(RGB, 30, 20));
    ASSERT_EQ(e.push(make_buffer(f, layout::library)), GST_FLOW_OK) << e.error();
    EXPECT_EQ(e.pull().bytes, tool_bytes(f, s)) << properties;
  }
  std::remove(lut_path.c_str());
}

TEST(ElementSettings, EveryNThreadsGivesTheToolsBytes) {
  // Frames tall enough for several bands of rows, a quarter turn among them.
  const std::tuple<GstVideoFormat, GstVideoFormat, int> cases[] = {
      {NV12, RGBP, 90}, {RGB, RGB, 0}, {I420, RGB, 270}};
  for (const auto& [in, out, rotate] : cases) {
    const frame f = make_frame(in, 640, 480);
    // A quarter turn swaps the sides of the output, so 640x480 becomes 300x400 and not 400x300,
    // and the picture keeps its proportions.
    const bool turned = rotate % 180 != 0;
    const process_settings s =
        settings(turned ? 300 : 400, turned ? 400 : 300, out == RGB, rotate, scale_mode::stretch);
    // Computed once for all thread counts, since the way rows are divided among threads must not
    // show in the output.
    const std::vector<uint8_t> expected = tool_bytes(f, s);
    // 4294967295 is the largest value a guint holds. It and 0 must be accepted and read back
    // unchanged, not clamped in the property, and still give the same picture.
    for (const char* threads : {"1", "2", "3", "8", "0", "4294967295"}) {
      element e(std::string("n-threads=") + threads + " rotate=" + std::to_string(rotate));
      guint read_back = 0;
      g_object_get(e.get(), "n-threads", &read_back, nullptr);
      EXPECT_EQ(std::to_string(read_back), threads);
      e.caps(caps_text(in, 640, 480), caps_text(out, s.out_width, s.out_height));
      ASSERT_EQ(e.push(make_buffer(f, layout::library)), GST_FLOW_OK) << e.error();
      EXPECT_EQ(e.pull().bytes, expected) << "n-threads=" << threads;
    }
  }
}

TEST(ElementSettings, ChangesApplyFromTheNextFrame) {
  element e;
  e.caps(caps_text(NV12, 64, 48, "bt601"), caps_text(RGBP, 40, 40));
  const frame f = make_frame(NV12, 64, 48);
  ASSERT_EQ(e.push(make_buffer(f, layout::library)), GST_FLOW_OK);
  EXPECT_EQ(e.pull().bytes, tool_bytes(f, settings(40, 40, false)));
  // g_object_set takes variable arguments, so the gamma must be a double literal and the list must
  // end in a null pointer. The enum properties below are set from text, which GStreamer converts
  // to the property's type.
  g_object_set(e.get(), "wb-g", "0,20,128,7", "gamma", 0.7, nullptr);
  gst_util_set_object_arg(G_OBJECT(e.get()), "rotate", "90");
  gst_util_set_object_arg(G_OBJECT(e.get()), "mode", "fit");
  gst_util_set_object_arg(G_OBJECT(e.get()), "pad", "zero");
  // The caps are unchanged, so the new values have to be picked up without a new negotiation.
  ASSERT_EQ(e.push(make_buffer(f, layout::library)), GST_FLOW_OK);
  process_settings s = settings(40, 40, false, 90, scale_mode::fit, pad_mode::zero);
  s.wb[1] = {0, 20, 128, 7};
  const Lumora::gamma_correction_params_t g = Lumora::gamma_lut(0.7);
  s.gamma = {g, g, g};
  EXPECT_EQ(e.pull().bytes, tool_bytes(f, s));
}

TEST(ElementCaps, OutputSizeFollowsTheRotationUnlessFixed) {
  const std::pair<const char*, std::pair<int, int>> cases[] = {
      {"rotate=90", {48, 64}}, {"rotate=270", {48, 64}}, {"rotate=180", {64, 48}}, {"", {64, 48}}};
  for (const auto& [properties, size] : cases) {
    element e(properties);
    // The format is fixed and the size left open, so the size found below is the element's own
    // choice. The input is 64x48, which a quarter turn makes 48x64 and a half turn leaves alone.
    e.caps(caps_text(NV12, 64, 48, "bt601"), "video/x-raw,format=RGB");
    ASSERT_EQ(e.push(make_buffer(make_frame(NV12, 64, 48), layout::library)), GST_FLOW_OK);
    gst_buffer_unref(gst_harness_pull(e.h()));
    GstCaps* caps = gst_pad_get_current_caps(e.h()->sinkpad);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    EXPECT_EQ(std::make_pair(info.width, info.height), size) << properties;
  }
}

// The caps `factory` settles on for input `in` and downstream caps `out`,
// after one frame: "WxH", the pixel aspect when named, the frame rate.
std::string negotiated(const std::string& factory, const std::string& properties,
                       const std::string& in, const std::string& out) {
  element e(properties, factory);
  e.caps(in, out);
  GstVideoInfo info;
  GstCaps* in_caps = gst_caps_from_string(in.c_str());
  gst_video_info_from_caps(&info, in_caps);
  gst_caps_unref(in_caps);
  // The pixels are left unset because only the resulting caps are examined. A refusal is returned
  // as text, so the caller's comparison fails with the reason in view.
  if (e.push(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr)) != GST_FLOW_OK)
    return "refused: " + e.error();
  gst_buffer_unref(gst_harness_pull(e.h()));
  GstCaps* caps = gst_pad_get_current_caps(e.h()->sinkpad);
  const GstStructure* st = gst_caps_get_structure(caps, 0);
  gint w = 0, h = 0, n = 0, d = 0, fn = 0, fd = 0;
  gst_structure_get_int(st, "width", &w);
  gst_structure_get_int(st, "height", &h);
  gst_structure_get_fraction(st, "framerate", &fn, &fd);
  std::string text = std::to_string(w) + "x" + std::to_string(h);
  // The pixel aspect is mentioned only when the caps contain it, so "480x640 at 30/1" and "480x640
  // par 1/1 at 30/1" are different answers.
  if (gst_structure_get_fraction(st, "pixel-aspect-ratio", &n, &d))
    text += " par " + std::to_string(n) + "/" + std::to_string(d);
  gst_caps_unref(caps);
  return text + " at " + std::to_string(fn) + "/" + std::to_string(fd);
}

// One negotiation: the input's geometry and turn, what downstream leaves open, and the text that
// negotiated() should return.
struct aspect_case {
  GstVideoFormat format;
  int w, h;
  const char* par;  // of the input, "" for none
  int rotate;
  const char* out;  // downstream caps
  const char* expected;
};

std::string input_caps(GstVideoFormat format, int w, int h, const std::string& par) {
  return caps_text(format, w, h, "bt601") + (par.empty() ? "" : ",pixel-aspect-ratio=" + par);
}

// Downstream's open fields follow the input's display aspect, turned with
// the frame, as videoconvertscale chooses them for the turned input.
TEST(ElementCaps, OpenSidesAndPixelAspectFollowTheDisplayAspect) {
  // With square pixels the open side follows the picture: 320 * 720 / 1280 = 180, or 320 * 1280 /
  // 720 = 568.9, rounded to 569, once turned. With the pixel aspect open, the other side stays and
  // the aspect makes up for it: 1280x90 shows 16:9 with pixels of 1/8. For 720x576 at 16/15 the
  // display is 4:3, so square pixels need 768 columns; turned, 576 * 15/16 gives 540.
  const aspect_case cases[] = {
      {NV12, 1280, 720, "", 0, "video/x-raw,width=320,pixel-aspect-ratio=1/1",
       "320x180 par 1/1 at 30/1"},
      {NV12, 1280, 720, "", 90, "video/x-raw,width=320,pixel-aspect-ratio=1/1",
       "320x569 par 1/1 at 30/1"},
      {NV12, 1280, 720, "1/1", 0, "video/x-raw,height=90", "1280x90 par 1/8 at 30/1"},
      {I420, 1280, 720, "1/1", 0, "video/x-raw,width=320", "320x720 par 4/1 at 30/1"},
      {NV12, 1280, 720, "", 0, "video/x-raw,width=[100,200],pixel-aspect-ratio=1/1",
       "200x113 par 1/1 at 30/1"},
      {RGB, 720, 576, "16/15", 0, "video/x-raw", "720x576 par 16/15 at 30/1"},
      {RGB, 720, 576, "16/15", 0, "video/x-raw,pixel-aspect-ratio=1/1", "768x576 par 1/1 at 30/1"},
      {RGB, 720, 576, "16/15", 270, "video/x-raw,pixel-aspect-ratio=1/1",
       "540x720 par 1/1 at 30/1"},
      {RGB, 640, 480, "", 0, "video/x-raw,width=320,height=120", "320x120 par 1/2 at 30/1"},
      {RGB, 640, 480, "", 90, "video/x-raw", "480x640 at 30/1"},
      {RGBP, 1280, 720, "1/1", 0, "video/x-raw,height=720", "1280x720 par 1/1 at 30/1"},
  };
  for (const aspect_case& c : cases) {
    // Fixing the output format leaves the geometry as the thing to negotiate, for this element and
    // for the one it is compared with.
    const std::string out = std::string(c.out) + ",format=RGB";
    const std::string in = input_caps(c.format, c.w, c.h, c.par);
    EXPECT_EQ(negotiated("lumorapostproc", "rotate=" + std::to_string(c.rotate), in, out),
              c.expected)
        << in << " rotate " << c.rotate << " to " << out;
    // The turned input, its sides and pixel aspect swapped, through videoconvertscale.
    std::string par = c.par;
    // A quarter turn also turns the pixels: "16/15" becomes "15/16". An absent aspect stays
    // absent, so that the output caps do not gain one.
    if (c.rotate % 180 != 0 && !par.empty())
      par = par.substr(par.find('/') + 1) + "/" + par.substr(0, par.find('/'));
    const bool turned = c.rotate % 180 != 0;
    const std::string turned_in = input_caps(c.format, turned ? c.h : c.w, turned ? c.w : c.h, par);
    // The same expected text is checked against both elements, so an expectation that GStreamer's
    // scaler does not share fails here even if the element under test agrees with it.
    EXPECT_EQ(negotiated("videoconvertscale", "", turned_in, out), c.expected)
        << turned_in << " to " << out;
  }
}

// Pixel aspects that mean nothing count as square, and aspects whose
// display aspect overflows keep the input's geometry.
TEST(ElementCaps, AbsurdPixelAspectsGiveSquarePixelsOrTheInputsGeometry) {
  // An aspect of 0/1 is taken as square, giving 100 * 48 / 64 = 75 rows. The other two use the
  // largest gint: the size is kept, and a quarter turn still swaps the sides and inverts the
  // fraction, so 1/2147483647 comes out as 2147483647/1.
  const aspect_case cases[] = {
      {RGB, 64, 48, "0/1", 0, "video/x-raw,width=100,pixel-aspect-ratio=1/1",
       "100x75 par 1/1 at 30/1"},
      {RGB, 64, 48, "2147483647/1", 0, "video/x-raw", "64x48 par 2147483647/1 at 30/1"},
      {RGB, 64, 48, "1/2147483647", 90, "video/x-raw", "48x64 par 2147483647/1 at 30/1"},
  };
  for (const aspect_case& c : cases) {
    const std::string in = input_caps(c.format, c.w, c.h, c.par);
    EXPECT_EQ(negotiated("lumorapostproc", "rotate=" + std::to_string(c.rotate), in,
                         std::string(c.out) + ",format=RGB"),
              c.expected)
        << in << " rotate " << c.rotate << " to " << c.out;
  }
}

// Pushes a buffer of `f` in the default layout and pulls the output:
// whether it is the very buffer pushed, and its bytes (none when refused).
std::pair<bool, std::vector<uint8_t>> push_plain(element& e, const frame& f, GstCaps* caps) {
  GstBuffer* in = make_buffer(f, layout::plain);
  // The push takes one reference. This second one keeps the buffer alive, so its address cannot be
  // reused by an output buffer and comparing the pointers stays meaningful.
  gst_buffer_ref(in);
  std::pair<bool, std::vector<uint8_t>> result{false, {}};
  // A refused push leaves false and no bytes, and the message stays on the bus for the caller to
  // print.
  if (e.push(in) == GST_FLOW_OK) {
    GstBuffer* out = gst_harness_pull(e.h());
    result = {out == in, read_output(out, caps).bytes};
    gst_buffer_unref(out);
  }
  gst_buffer_unref(in);
  return result;
}

// One setting of the element and the same for the tool.
struct through_case {
  const char* properties;
  bool passthrough;
  // Makes the change to the tool's settings that `properties` makes to the element. A lambda
  // without captures converts to this plain function pointer.
  void (*apply)(process_settings&);
};

// Equal caps and settings that change nothing pass each buffer through
// untouched; any other setting processes it (the tool's bytes), and a
// change while playing switches at the next frame.
TEST(ElementCaps, PassthroughAtEqualCapsAndSettingsThatChangeNothing) {
  // At equal sizes fit and fill have nothing to pad or crop, so they pass through. White balance
  // is judged by its effect and not by its numbers: 0,0,64,6 changes nothing although it differs
  // from the default, while a 1 in the second place is enough to require processing.
  const through_case cases[] = {
      {"", true, [](process_settings&) {}},
      {"mode=fit edge=compliant", true,
       [](process_settings& s) {
         s.mode = scale_mode::fit;
         s.edge = Lumora::scaler_edge::compliant;
       }},
      {"mode=fill", true, [](process_settings& s) { s.mode = scale_mode::fill; }},
      {"wb-b=0,0,64,6", true,
       [](process_settings& s) {
         s.wb[2] = {0, 0, 64, 6};
       }},
      {"lut=\"\"", true, [](process_settings&) {}},
      {"rotate=180", false, [](process_settings& s) { s.rotate_degrees = 180; }},
      {"gamma=1.2", false,
       [](process_settings& s) {
         const Lumora::gamma_correction_params_t g = Lumora::gamma_lut(1.2);
         s.gamma = {g, g, g};
       }},
      {"wb-g=0,1,128,7", false,
       [](process_settings& s) {
         s.wb[1] = {0, 1, 128, 7};
       }},
      {"wb-r=2,0,128,7", false, [](process_settings& s) {
         s.wb[0] = {2, 0, 128, 7};
       }}};
  for (GstVideoFormat format : {RGB, RGBP}) {
    const frame f = make_frame(format, 64, 48);
    // The tool's output with settings that change nothing, which stands for the frame's own bytes
    // in the comparison below.
    const std::vector<uint8_t> input = tool_bytes(f, settings(64, 48, format == RGB));
    GstCaps* caps = gst_caps_from_string(caps_text(format, 64, 48).c_str());
    for (const through_case& c : cases) {
      element e(c.properties);
      e.caps(caps_text(format, 64, 48), caps_text(format, 64, 48));
      const auto [same_buffer, bytes] = push_plain(e, f, caps);
      EXPECT_EQ(same_buffer, c.passthrough) << c.properties << ": " << e.error();
      // Passed through exactly where processing would give the input's bytes.
      process_settings s = settings(64, 48, format == RGB);
      c.apply(s);
      const std::vector<uint8_t> processed = tool_bytes(f, s);
      EXPECT_EQ(processed == input, c.passthrough) << c.properties;
      EXPECT_EQ(bytes, processed) << c.properties;
      // Passing through, the element leaves the allocation to downstream,
      // which offers no pool here.
      GstQuery* q = gst_query_new_allocation(caps, TRUE);
      // Sent out of the harness's source pad, the query reaches the element's input just as a
      // query from a real upstream element would.
      EXPECT_TRUE(gst_pad_peer_query(e.h()->srcpad, q)) << c.properties;
      EXPECT_EQ(gst_query_get_n_allocation_pools(q) == 0, c.passthrough) << c.properties;
      gst_query_unref(q);
    }
    // A change while playing switches at the next frame, off and on again.
    element e;
    e.caps(caps_text(format, 64, 48), caps_text(format, 64, 48));
    for (const double gamma : {1.0, 1.5, 1.0}) {
      g_object_set(e.get(), "gamma", gamma, nullptr);
      const auto [same_buffer, bytes] = push_plain(e, f, caps);
      EXPECT_EQ(same_buffer, gamma == 1.0) << gamma;
      process_settings s = settings(64, 48, format == RGB);
      const Lumora::gamma_correction_params_t g = Lumora::gamma_lut(gamma);
      s.gamma = {g, g, g};
      EXPECT_EQ(bytes, tool_bytes(f, s)) << gamma;
    }
    gst_caps_unref(caps);
  }
}

// How an upstream element fills the pool the element proposes: as most
// decoders without video-meta support (pnmdec), in GStreamer's default rows
// without asking for GstVideoMeta; through the meta's strides (jpegdec,
// pngdec, videoconvert); or with padding of its own on top (avdec_h264's
// edges).
enum class producer { default_rows, meta_rows, own_alignment };

const char* producer_name(producer p) {
  return p == producer::default_rows ? "default rows"
         : p == producer::meta_rows  ? "meta rows"
                                     : "own alignment";
}

// Padding an upstream asks for itself, as a decoder with edges does.
GstVideoAlignment upstream_alignment() {
  GstVideoAlignment a;
  gst_video_alignment_reset(&a);
  // Rows above and below and pixels at the sides, kept around the picture in addition to what the
  // library needs.
  a.padding_top = 2;
  a.padding_left = 16;
  a.padding_right = 8;
  a.padding_bottom = 4;
  // Also a mask: 31 asks for strides that are multiples of 32, less than the library's 128, so the
  // pool has to raise it and still keep the padding.
  for (guint& mask : a.stride_align) mask = 31;
  return a;
}

// The element's proposed pool, configured and activated as `p` does.
GstBufferPool* proposed_pool(element& e, const std::string& caps_text, producer p) {
  // Asks the element for a pool as an upstream element would, then finishes the configuration. The
  // result is null when no pool is offered; otherwise the caller owns a reference and must
  // deactivate the pool before releasing it.
  GstCaps* caps = gst_caps_from_string(caps_text.c_str());
  GstQuery* q = gst_query_new_allocation(caps, TRUE);
  GstBufferPool* pool = nullptr;
  guint size = 0;
  EXPECT_TRUE(gst_pad_peer_query(e.h()->srcpad, q));
  // The element announces support for GstVideoMeta whatever the producer then does with the pool.
  EXPECT_TRUE(gst_query_find_allocation_meta(q, GST_VIDEO_META_API_TYPE, nullptr));
  if (gst_query_get_n_allocation_pools(q) > 0)
    gst_query_parse_nth_allocation_pool(q, 0, &pool, &size, nullptr, nullptr);
  gst_query_unref(q);
  if (pool != nullptr) {
    // The config is a copy to be edited and handed back. The two zeros below mean that no buffers
    // are allocated in advance and that their number has no limit.
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, 0, 0);
    // A producer that does not ask for the meta could not learn of padded strides, so the pool
    // must then keep to the default layout. own_alignment asks for it too, since padding around
    // the picture can be described only through the meta.
    if (p != producer::default_rows)
      gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    if (p == producer::own_alignment) {
      GstVideoAlignment a = upstream_alignment();
      gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
      gst_buffer_pool_config_set_video_alignment(config, &a);
    }
    // Setting the config takes ownership of it and returns false if the pool cannot use it as
    // given. The pool must then be active before a buffer can be acquired.
    EXPECT_TRUE(gst_buffer_pool_set_config(pool, config));
    EXPECT_TRUE(gst_buffer_pool_set_active(pool, TRUE));
  }
  gst_caps_unref(caps);
  return pool;
}

// A buffer of the pool holding the frame as `p` writes it: rows at the
// default layout's offsets and strides, or at those of the mapped frame.
GstBuffer* written_buffer(GstBufferPool* pool, const frame& f, producer p) {
  // Returns null if the pool gives no buffer. Otherwise the caller owns one reference, and the
  // buffer goes back to the pool when the last one is dropped.
  GstBuffer* b = nullptr;
  if (gst_buffer_pool_acquire_buffer(pool, &b, nullptr) != GST_FLOW_OK) return nullptr;
  GstVideoInfo info;
  gst_video_info_set_format(&info, f.format, f.width, f.height);
  GstVideoFrame vf;
  GstMapInfo map;
  // One of `map` and `vf` is filled, depending on the producer, and the same test picks the
  // matching one again for the addresses and the unmapping. A plain mapping ignores any meta, as
  // such a producer would.
  if (p == producer::default_rows) {
    gst_buffer_map(b, &map, GST_MAP_WRITE);
  } else {
    gst_video_frame_map(&vf, &info, b, GST_MAP_WRITE);
  }
  for (size_t k = 0; k < f.planes.size(); ++k) {
    auto* plane = p == producer::default_rows
                      ? map.data + info.offset[k]
                      : static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&vf, k));
    const int stride =
        p == producer::default_rows ? info.stride[k] : GST_VIDEO_FRAME_PLANE_STRIDE(&vf, k);
    for (int y = 0; y < f.rows[k]; ++y)
      std::memcpy(plane + size_t(y) * stride, f.planes[k].data() + y * f.row_bytes[k],
                  f.row_bytes[k]);
  }
  if (p == producer::default_rows) {
    gst_buffer_unmap(b, &map);
  } else {
    gst_video_frame_unmap(&vf);
  }
  return b;
}

// Upstream sees the pool's layout only as it asked: GStreamer's default
// without GstVideoMeta, the library's (128-byte planes and strides) with it,
// its own padding kept under the library's.
TEST(ElementAllocation, ProposedPoolPadsOnlyWhatUpstreamAskedFor) {
  for (GstVideoFormat format : {NV12, I420, RGB, RGBP}) {
    for (producer p : {producer::default_rows, producer::meta_rows, producer::own_alignment}) {
      const std::string caps = caps_text(format, 75, 45, "bt601");
      element e;
      e.caps(caps, caps_text(RGB, 32, 32));
      GstBufferPool* pool = proposed_pool(e, caps, p);
      ASSERT_NE(pool, nullptr);
      GstBuffer* b = nullptr;
      ASSERT_EQ(gst_buffer_pool_acquire_buffer(pool, &b, nullptr), GST_FLOW_OK);
      GstMapInfo map;
      gst_buffer_map(b, &map, GST_MAP_READ);
      // The start of the memory is aligned even for default rows, since that changes nothing an
      // upstream without the meta can see.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(map.data) % 128, 0u);
      GstVideoInfo plain;
      gst_video_info_set_format(&plain, format, 75, 45);
      const GstVideoMeta* meta = gst_buffer_get_video_meta(b);
      const std::string where =
          std::string(gst_video_format_to_string(format)) + " " + producer_name(p);
      if (p == producer::default_rows) {
        EXPECT_EQ(meta, nullptr) << where;
        // The exact default size, with no extra rows or bytes: for RGB, 75 * 3 = 225 rounds up to
        // a stride of 228, and 45 rows make 10260 bytes.
        EXPECT_EQ(map.size, GST_VIDEO_INFO_SIZE(&plain)) << where;
      } else {
        ASSERT_NE(meta, nullptr) << where;
        for (guint k = 0; k < meta->n_planes; ++k) {
          EXPECT_EQ(meta->stride[k] % 128, 0) << where << " plane " << k;
          EXPECT_EQ(reinterpret_cast<uintptr_t>(map.data + meta->offset[k]) % 128, 0u) << where;
        }
        if (p == producer::own_alignment) {  // at least 2 rows and 16 pixels before the picture
          // Bytes a pixel takes in plane 0, where the left padding is measured. Dividing the
          // offset by the stride gives the whole rows above the picture, and the remainder gives
          // the bytes to its left. These are lower bounds because keeping the plane on a multiple
          // of 128 can widen the padding.
          const gsize pixel = format == RGB ? 3 : 1;
          EXPECT_GE(meta->offset[0] / meta->stride[0], 2u) << where;
          EXPECT_GE(meta->offset[0] % meta->stride[0], 16 * pixel) << where;
        }
      }
      // Unmapped and released first, so that the buffer is back in the pool when the pool is
      // deactivated and its last reference here is dropped.
      gst_buffer_unmap(b, &map);
      gst_buffer_unref(b);
      gst_buffer_pool_set_active(pool, FALSE);
      gst_object_unref(pool);
    }
  }
}

// Whatever way upstream fills the proposed pool, or its own buffers (as
// v4l2src or an appsrc does: its own strides with GstVideoMeta, or the
// default layout without), at widths of every remainder, the element reads
// the picture it wrote.
TEST(ElementAllocation, FramesWrittenIntoTheProposedPoolOrUpstreamsOwnAreReadAsWritten) {
  const std::pair<int, int> sizes[] = {{641, 479}, {223, 150}, {97, 61}};
  for (GstVideoFormat format : {NV12, I420, RGB, RGBP}) {
    for (const auto& [w, h] : sizes) {
      const frame f = make_frame(format, w, h);
      // One expected result for all producers and layouts, because where the rows lie in memory
      // must not affect the picture.
      const std::vector<uint8_t> expected = tool_bytes(f, settings(100, 75, true));
      const std::string caps = caps_text(format, w, h, "bt601");
      for (producer p : {producer::default_rows, producer::meta_rows, producer::own_alignment}) {
        const std::string where = caps + " " + producer_name(p);
        element e;
        e.caps(caps, caps_text(RGB, 100, 75));
        GstBufferPool* pool = proposed_pool(e, caps, p);
        ASSERT_NE(pool, nullptr) << where;
        GstBuffer* b = written_buffer(pool, f, p);
        ASSERT_NE(b, nullptr) << where;
        ASSERT_EQ(e.push(b), GST_FLOW_OK) << where << ": " << e.error();
        // Pulled before the pool is shut down, so the frame has been processed while its buffer's
        // pool is still active.
        EXPECT_EQ(e.pull().bytes, expected) << where;
        gst_buffer_pool_set_active(pool, FALSE);
        gst_object_unref(pool);
      }
      for (layout own : {layout::foreign, layout::plain}) {
        element e;
        e.caps(caps, caps_text(RGB, 100, 75));
        ASSERT_EQ(e.push(make_buffer(f, own)), GST_FLOW_OK) << caps << ": " << e.error();
        EXPECT_EQ(e.pull().bytes, expected) << caps << (own == layout::plain ? " plain" : " own");
      }
    }
  }
}

TEST(ElementAllocation, WithoutVideoMetaDownstreamOutputHasDefaultStrides) {
  // RGB at 33 pixels needs 99 bytes, padded to 100 by default, and RGBP needs 33, padded to 36.
  // RGB at 64 needs 192 with no padding. None is a multiple of 128, so output left in the
  // library's layout would have another size.
  for (const auto& [format, w] : {std::pair{RGB, 33}, std::pair{RGBP, 33}, std::pair{RGB, 64}}) {
    element e;
    e.caps(caps_text(RGB, 50, 40), caps_text(format, w, 21), false);
    ASSERT_EQ(e.push(make_buffer(make_frame(RGB, 50, 40), layout::plain)), GST_FLOW_OK);
    const pulled p = e.pull();
    GstVideoInfo plain;
    gst_video_info_set_format(&plain, format, w, 21);
    EXPECT_FALSE(p.meta);
    // The whole size is compared, so padding added after a row or a plane is noticed even though
    // the picture bytes would still be right.
    EXPECT_EQ(p.size, GST_VIDEO_INFO_SIZE(&plain));
  }
}

TEST(ElementRefusals, CapsOutsideTheLibraryFailNegotiationNamingWhy) {
  const std::pair<std::string, const char*> cases[] = {
      {caps_text(NV12, 64, 48, "bt2020"), "colorimetry"},
      {caps_text(I420, 64, 48, "smpte240m"), "colorimetry"},
      {caps_text(GST_VIDEO_FORMAT_NV16, 64, 48), ""},
      {caps_text(NV12, 64, 48, "bt601") + ",interlace-mode=interleaved",
       "interlace-mode=interleaved"},
      {caps_text(RGB, 64, 48) + ",interlace-mode=mixed", "interlace-mode=mixed"},
      {caps_text(RGBP, 64, 48) + ",interlace-mode=alternate", "interlace-mode=alternate"}};
  for (const auto& [caps, word] : cases) {
    element e;
    gst_harness_set_src_caps_str(e.h(), caps.c_str());
    gst_harness_set_sink_caps_str(e.h(), caps_text(RGB, 32, 32).c_str());
    // As large as an RGB frame of 64x48, the biggest in the table. Its contents are left unset
    // because the caps are refused before a frame is processed.
    GstBuffer* b = gst_buffer_new_allocate(nullptr, 64 * 48 * 3, nullptr);
    // The refusal is seen at the first push, since a buffer cannot flow without agreed caps. The
    // error must also contain the listed word, so that the user learns which field of the caps was
    // at fault.
    EXPECT_EQ(e.push(b), GST_FLOW_NOT_NEGOTIATED) << caps;
    EXPECT_NE(e.error().find(word), std::string::npos) << caps;
    EXPECT_EQ(gst_harness_buffers_in_queue(e.h()), 0u);
  }
}

// Sizes the composition cannot serve are refused at negotiation, naming why.
TEST(ElementRefusals, SizesBeyondTheLibraryFailNegotiationNamingWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {caps_text(RGB, 3, 3), caps_text(RGB, 40, 40)},                // below 4 pixels
      {caps_text(NV12, 4000, 8, "bt601"), caps_text(RGB, 2, 2000)},  // beyond its ratios
      {caps_text(RGB, 64, 48), caps_text(RGBP, 20000, 30000)},       // 4 GiB frame buffers
      {caps_text(RGB, 64, 48), caps_text(RGB, 65535, 65535)}};       // a 12 GiB frame
  for (const auto& [in, out] : cases) {
    element e;
    e.caps(in, out);
    // Far smaller than the frames described by the caps, which does no harm because the sizes must
    // be refused before the buffer is read.
    GstBuffer* b = gst_buffer_new_allocate(nullptr, 16, nullptr);
    EXPECT_EQ(e.push(b), GST_FLOW_NOT_NEGOTIATED) << in << " " << out;
    EXPECT_NE(e.error().find("cannot"), std::string::npos) << in << " " << out;
    EXPECT_EQ(gst_harness_buffers_in_queue(e.h()), 0u);
  }
}

// A frame the library refuses after a change of settings posts an element
// error naming the reason, and nothing is pushed.
TEST(ElementRefusals, FramesRefusedAfterAChangePostAnErrorAndPushNothing) {
  // Each entry is a single change made after one good frame, with a word the message must contain.
  // For white balance that is the property's own name, so the message tells which of the three was
  // wrong.
  const std::pair<std::string, const char*> cases[] = {
      {"mode=fit", "cannot"},  // 64x48 into 4x1000: a content window 3 rows high
      {"wb-r=1,2,3", "wb-r"}, {"wb-b=0,0,256,7", "wb-b"},         {"wb-g=0,0,128,8", "wb-g"},
      {"gamma=0", "gamma"},   {"lut=/nonexistent/lut.bin", "lut"}};
  for (const auto& [property, word] : cases) {
    element e;
    // This output works with the default stretch, which the first frame proves. Under fit the
    // width of 4 limits the picture to 4 * 48 / 64 = 3 rows, so the change of mode alone makes it
    // impossible.
    e.caps(caps_text(RGB, 64, 48), caps_text(RGB, 4, 1000));
    const frame f = make_frame(RGB, 64, 48);
    ASSERT_EQ(e.push(make_buffer(f, layout::library)), GST_FLOW_OK);
    gst_buffer_unref(gst_harness_pull(e.h()));
    // Splits at the first '=' into the name and the value, both passed as text, so one table
    // serves enum, number and string properties.
    gst_util_set_object_arg(G_OBJECT(e.get()), property.substr(0, property.find('=')).c_str(),
                            property.substr(property.find('=') + 1).c_str());
    // An error and not GST_FLOW_NOT_NEGOTIATED: the caps were agreed with the first frame and it
    // is the frame itself that is refused.
    EXPECT_EQ(e.push(make_buffer(f, layout::library)), GST_FLOW_ERROR) << property;
    EXPECT_NE(e.error().find(word), std::string::npos) << property;
    EXPECT_EQ(gst_harness_buffers_in_queue(e.h()), 0u);
  }
}

}  // namespace
