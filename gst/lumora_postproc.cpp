/*
 * Defines a GStreamer video filter that turns YUV, RGB, grey or Bayer frames into packed or planar
 * RGB. Property writes go to element_settings, which has its own lock; transform_frame takes a
 * snapshot of them per frame and passes it to frame_driver. Negotiation runs through
 * transform_caps, fixate_caps and set_caps, which leads to set_info, where sizes and colour are
 * checked and the input's matrix and range are stored for the frames that follow. Equal caps with
 * settings that change nothing switch the base class to passthrough, a choice made again after a
 * property write and after new caps.
 */
#include "lumora_postproc.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "aligned_pool.h"
#include "display_aspect.h"
#include "element_settings.h"
#include "frame_driver.h"

GST_DEBUG_CATEGORY_STATIC(lumora_postproc_debug);
#define GST_CAT_DEFAULT lumora_postproc_debug

namespace {

// The element's C++ state, behind the GObject instance.
struct element_state {
  lumora_gst::element_settings settings;
  lumora_gst::frame_driver driver;
  lumora_gst::input_caps input;        // YUV input's matrix and range, or the Bayer order
  std::atomic<bool> same_caps{false};  // the negotiated input and output caps are equal
};

}  // namespace

// GObject casts between instance and parent pointers, so parent has to be the first member. The
// instance is allocated as zeroed memory with no C++ constructors run, which is why the C++
// members sit behind a pointer, created in lumora_postproc_init and deleted in finalize.
struct _LumoraPostproc {
  GstVideoFilter parent;
  element_state* state;
};

G_DEFINE_TYPE(LumoraPostproc, lumora_postproc, GST_TYPE_VIDEO_FILTER)

namespace {

// GObject reserves id 0, so the properties start at 1. The three wb ids must stay adjacent in the
// order R, G, B: set_property and get_property take id - PROP_WB_R as the channel, and class_init
// adds k to PROP_WB_R.
enum property_id {
  PROP_0,
  PROP_ROTATE,
  PROP_MODE,
  PROP_PAD,
  PROP_EDGE,
  PROP_GAMMA,
  PROP_LUT,
  PROP_WB_R,
  PROP_WB_G,
  PROP_WB_B,
  PROP_N_THREADS,
  PROP_BLACK_LEVEL,
  PROP_RAW_GAINS,
  PROP_DEMOSAIC
};

#define SIDES                                                 \
  "width = (int) [ 1, 65535 ], height = (int) [ 1, 65535 ], " \
  "framerate = (fraction) [ 0, max ]"
#define RGB_ORDERS "BGR, RGBA, BGRA, ARGB, ABGR, RGBx, BGRx, xRGB, xBGR"
// The raw formats named here and in SRC_CAPS have to stay within frame_driver's CAPS_FORMATS, or
// they would be handled as planar RGB. BAYER_CAPS may be defined further down because a macro
// expands where it is used, which is in sink_template.
#define SINK_CAPS                                                                          \
  "video/x-raw, format = (string) { NV12, I420, RGB, RGBP, " RGB_ORDERS                    \
  ", GRAY8, NV21, YV12, Y42B, YUY2, UYVY, Y444, P010_10LE, I420_10LE, Y444_10LE }, " SIDES \
  "; " BAYER_CAPS
#define BAYER_CAPS "video/x-bayer, format = (string) { bggr, rggb, grbg, gbrg }, " SIDES
// RGB first: the default output, as the tool's.
#define SRC_CAPS "video/x-raw, format = (string) { RGB, RGBP, " RGB_ORDERS " }, " SIDES

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(SINK_CAPS));
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(SRC_CAPS));

element_state& state_of(gpointer self) { return *LUMORA_POSTPROC(self)->state; }

// The enum type of a property, registered on first use.
GType enum_type(GType& type, const char* name, const GEnumValue* values) {
  // g_once_init_enter lets one thread register the type while others wait, since a type name can
  // be registered just once. GLib keeps the pointer to values instead of copying the array, so
  // callers pass a static one.
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static(name, values));
  return type;
}

// The enum values are the degrees themselves, so set_property hands them on without a mapping. The
// list ends at the entry with null names, not at the value 0, which "Not rotated" has too.
GType rotate_type() {
  static GType type = 0;
  static const GEnumValue values[] = {{0, "Not rotated", "0"},
                                      {90, "90 degrees clockwise", "90"},
                                      {180, "180 degrees", "180"},
                                      {270, "270 degrees clockwise", "270"},
                                      {0, nullptr, nullptr}};
  return enum_type(type, "LumoraRotate", values);
}

// The numbers come from the library's enum, so set_property and get_property convert with a plain
// cast. The third string is the nick, by which a pipeline description can name the value.
GType mode_type() {
  static GType type = 0;
  static const GEnumValue values[] = {
      {static_cast<gint>(Lumora::scale_mode::stretch), "Each axis scaled on its own", "stretch"},
      {static_cast<gint>(Lumora::scale_mode::fit), "Aspect kept, padded around (letterbox)", "fit"},
      {static_cast<gint>(Lumora::scale_mode::fill), "Aspect kept, the excess cut off (centre crop)",
       "fill"},
      {0, nullptr, nullptr}};
  return enum_type(type, "LumoraMode", values);
}

GType pad_type() {
  static GType type = 0;
  static const GEnumValue values[] = {
      {static_cast<gint>(Lumora::pad_mode::zero), "Black (0)", "zero"},
      {static_cast<gint>(Lumora::pad_mode::gray), "Gray (128)", "gray"},
      {static_cast<gint>(Lumora::pad_mode::extend), "The nearest pixel of the picture", "extend"},
      {0, nullptr, nullptr}};
  return enum_type(type, "LumoraPad", values);
}

GType demosaic_type() {
  static GType type = 0;
  static const GEnumValue values[] = {
      {static_cast<gint>(Lumora::demosaic_method::mhc),
       "5x5 Malvar-He-Cutler interpolation, the frame's own size", "mhc"},
      {static_cast<gint>(Lumora::demosaic_method::quad),
       "Each 2x2 cell one pixel, half the size each way", "quad"},
      {0, nullptr, nullptr}};
  return enum_type(type, "LumoraDemosaic", values);
}

// The library's format of a video/x-bayer structure's order; false for
// other caps.
bool bayer_format_of(const GstStructure* s, Lumora::pixel_format& f) {
  if (!gst_structure_has_name(s, "video/x-bayer")) return false;
  // order is null when the field is missing or not a string; g_strcmp0 accepts null and matches
  // none of the names, so the result is false and f keeps its value.
  const gchar* order = gst_structure_get_string(s, "format");
  static const std::pair<const char*, Lumora::pixel_format> orders[] = {
      {"bggr", Lumora::pixel_format::bayer_bggr},
      {"rggb", Lumora::pixel_format::bayer_rggb},
      {"grbg", Lumora::pixel_format::bayer_grbg},
      {"gbrg", Lumora::pixel_format::bayer_gbrg}};
  for (const auto& [name, format] : orders)
    if (g_strcmp0(order, name) == 0) {
      f = format;
      return true;
    }
  return false;
}

// Null and empty caps count as not Bayer. The first structure alone is looked at, which is enough
// for the fixed caps of a negotiation.
bool is_bayer_caps(GstCaps* caps) {
  return caps != nullptr && gst_caps_get_size(caps) > 0 &&
         gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-bayer");
}

// An 8-bit Bayer frame as GStreamer's Bayer elements lay it out: one plane,
// rows padded to 4 bytes, as a GRAY8 frame of the same size is.
bool bayer_video_info(const GstStructure* s, GstVideoInfo& info) {
  gint w = 0;
  gint h = 0;
  if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h))
    return false;
  // This call resets the whole info, so the frame rate has to be filled in after it. GRAY8 rows
  // round up to 4 bytes: 641 x 480 gives a stride of 644 and a size of 309120 bytes.
  if (!gst_video_info_set_format(&info, GST_VIDEO_FORMAT_GRAY8, static_cast<guint>(w),
                                 static_cast<guint>(h)))
    return false;
  gst_structure_get_fraction(s, "framerate", &info.fps_n, &info.fps_d);
  return true;
}

GType edge_type() {
  static GType type = 0;
  static const GEnumValue values[] = {
      {static_cast<gint>(Lumora::scaler_edge::extend),
       "Filter taps beyond the picture read its edge (a flat picture stays flat)", "extend"},
      {static_cast<gint>(Lumora::scaler_edge::compliant),
       "The processor's defined bytes: taps beyond the picture read zeros (darker borders)",
       "compliant"},
      {0, nullptr, nullptr}};
  return enum_type(type, "LumoraEdge", values);
}

// Whether frames come out as they went in when the caps are equal: no
// turn, and white balance and gamma that map every value to itself.
bool leaves_frames_unchanged(const lumora_gst::element_settings& settings) {
  Lumora::pipeline_settings s;
  std::string error;
  // Refused settings count as a change, so passthrough stays off and transform_frame gets to
  // report the error. The Bayer settings are not looked at, because set_caps leaves same_caps
  // false for Bayer input.
  if (!settings.snapshot(s, error) || s.rotate_degrees != 0) return false;
  for (int k = 0; k < 3; ++k) {
    const Lumora::white_balance_params_t& wb = s.wb[k];
    // A gain of 2^shift is undone by the shift: 128 with 7 gives (v * 128) >> 7 = v, and so does 1
    // with 0. Testing the shift first also keeps 1u << shift within the width of the type.
    if (wb.sub != 0 || wb.add != 0 || wb.shift > 7 || wb.gain != 1u << wb.shift) return false;
    // The table is compared entry by entry, so a lut file that maps the values to themselves
    // counts as unchanged, just as gamma 1 does.
    for (int x = 0; x < 256; ++x)
      if (s.gamma[k].lut[x] != x) return false;
  }
  return true;
}

// Buffers pass untouched, as with any GstBaseTransform, when the caps are
// equal and the settings change nothing.
bool wants_passthrough(gpointer self) {
  const element_state& st = state_of(self);
  // same_caps is atomic because set_caps writes it on the streaming thread while set_property may
  // read it from an application's thread.
  return st.same_caps && leaves_frames_unchanged(st.settings);
}

// A change of settings turns passthrough on or off from the next frame,
// which first renegotiates the output buffers.
void follow_passthrough(GstBaseTransform* bt) {
  const bool wanted = wants_passthrough(bt);
  // A write that does not flip the mode ends here; otherwise it would mark the source pad for a
  // renegotiation that has nothing to change.
  if (gst_base_transform_is_passthrough(bt) == wanted) return;
  gst_base_transform_set_passthrough(bt, wanted);
  gst_base_transform_reconfigure_src(bt);
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  lumora_gst::element_settings& s = state_of(object).settings;
  switch (id) {
    case PROP_ROTATE:
      if (g_value_get_enum(value) != s.rotate()) {
        s.set_rotate(g_value_get_enum(value));
        // Quarter turns swap the output's sides when nothing downstream fixes them.
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(object));
      }
      break;
    case PROP_MODE: s.set_mode(static_cast<Lumora::scale_mode>(g_value_get_enum(value))); break;
    case PROP_PAD: s.set_pad(static_cast<Lumora::pad_mode>(g_value_get_enum(value))); break;
    case PROP_EDGE: s.set_edge(static_cast<Lumora::scaler_edge>(g_value_get_enum(value))); break;
    case PROP_GAMMA: s.set_gamma(g_value_get_double(value)); break;
    case PROP_LUT: s.set_lut(g_value_get_string(value)); break;
    case PROP_WB_R:
    case PROP_WB_G:
    case PROP_WB_B: s.set_wb(static_cast<int>(id - PROP_WB_R), g_value_get_string(value)); break;
    case PROP_N_THREADS: s.set_threads(g_value_get_uint(value)); break;
    case PROP_BLACK_LEVEL: s.set_black_level(static_cast<int>(g_value_get_uint(value))); break;
    case PROP_RAW_GAINS: s.set_raw_gains(g_value_get_string(value)); break;
    case PROP_DEMOSAIC:
      if (g_value_get_enum(value) != static_cast<gint>(s.demosaic())) {
        s.set_demosaic(static_cast<Lumora::demosaic_method>(g_value_get_enum(value)));
        // quad halves the picture, the output's size where nothing fixes it.
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(object));
      }
      break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  // Runs after the setter because wants_passthrough reads the stored values back through snapshot.
  // A new angle, gamma, lut or white balance can turn passthrough on or off, and so can a refused
  // value.
  follow_passthrough(GST_BASE_TRANSFORM(object));
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  const lumora_gst::element_settings& s = state_of(object).settings;
  switch (id) {
    case PROP_ROTATE: g_value_set_enum(value, s.rotate()); break;
    case PROP_MODE: g_value_set_enum(value, static_cast<gint>(s.mode())); break;
    case PROP_PAD: g_value_set_enum(value, static_cast<gint>(s.pad())); break;
    case PROP_EDGE: g_value_set_enum(value, static_cast<gint>(s.edge())); break;
    case PROP_GAMMA: g_value_set_double(value, s.gamma()); break;
    case PROP_LUT: {
      const std::string path = s.lut();
      g_value_set_string(value, path.empty() ? nullptr : path.c_str());
      break;
    }
    case PROP_WB_R:
    case PROP_WB_G:
    case PROP_WB_B:
      g_value_set_string(value, s.wb(static_cast<int>(id - PROP_WB_R)).c_str());
      break;
    case PROP_N_THREADS: g_value_set_uint(value, s.threads()); break;
    case PROP_BLACK_LEVEL: g_value_set_uint(value, static_cast<guint>(s.black_level())); break;
    case PROP_RAW_GAINS: g_value_set_string(value, s.raw_gains().c_str()); break;
    case PROP_DEMOSAIC: g_value_set_enum(value, static_cast<gint>(s.demosaic())); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
}

// Every structure with the other side's formats, any size and any pixel
// aspect (where it names one); the colour description, which the library
// does not carry over, dropped. Bayer input gives video/x-raw output, and
// an output may come from video/x-raw or video/x-bayer input.
GstCaps* transform_caps(GstBaseTransform* bt, GstPadDirection direction, GstCaps* caps,
                        GstCaps* filter) {
  // gst_caps_merge_structure takes over both the caps and the structure, so loose is reassigned
  // and s is not freed here. It drops a structure that loose already covers, so input structures
  // that differed just in the removed fields collapse into one.
  GstCaps* loose = gst_caps_new_empty();
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
    // A missing field sets no limit, and the intersection with the other pad's template below
    // brings back its formats and size ranges. NV12 at 640 x 480 on the sink thus allows the
    // source formats at sides from 1 to 65535.
    gst_structure_remove_fields(s, "format", "width", "height", "colorimetry", "chroma-site",
                                nullptr);
    if (gst_structure_has_field(s, "pixel-aspect-ratio"))
      gst_structure_set(s, "pixel-aspect-ratio", GST_TYPE_FRACTION_RANGE, 1, G_MAXINT, G_MAXINT, 1,
                        nullptr);
    gst_structure_set_name(s, "video/x-raw");
    // For caps of the source pad the question is which input can produce them, so both media types
    // are offered. The Bayer copy has to be made before the merge below gives s away.
    if (direction == GST_PAD_SRC) {
      GstStructure* bayer = gst_structure_copy(s);
      gst_structure_set_name(bayer, "video/x-bayer");
      loose = gst_caps_merge_structure(loose, bayer);
    }
    loose = gst_caps_merge_structure(loose, s);
  }
  GstPad* other =
      direction == GST_PAD_SINK ? GST_BASE_TRANSFORM_SRC_PAD(bt) : GST_BASE_TRANSFORM_SINK_PAD(bt);
  GstCaps* templ = gst_pad_get_pad_template_caps(other);
  GstCaps* result = gst_caps_intersect(loose, templ);
  gst_caps_unref(loose);
  gst_caps_unref(templ);
  if (filter != nullptr) {
    // The filter comes first, so the result follows its order of preference. The filter stays the
    // caller's and is not released here.
    GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = filtered;
  }
  return result;
}

// What downstream leaves open follows the input's display aspect, turned
// with the frame for quarter turns.
GstCaps* fixate_caps(GstBaseTransform* bt, GstPadDirection direction, GstCaps* caps,
                     GstCaps* othercaps) {
  // gst_caps_truncate takes over the reference and keeps the first structure; the caps must be
  // writable because fixate_display_aspect changes that structure in place.
  othercaps = gst_caps_make_writable(gst_caps_truncate(othercaps));
  if (direction == GST_PAD_SINK) {
    const lumora_gst::element_settings& settings = state_of(bt).settings;
    const int rotate = settings.rotate();
    // quad makes a picture of half the frame's sides.
    GstStructure* in = gst_structure_copy(gst_caps_get_structure(caps, 0));
    gint w = 0;
    gint h = 0;
    // The halves are whole numbers: a 641 x 481 frame is passed on as 320 x 240, and a side of 1
    // stays 1, since 0 is no valid size. Just the copy in is changed, because caps belongs to the
    // caller.
    if (is_bayer_caps(caps) && settings.demosaic() == Lumora::demosaic_method::quad &&
        gst_structure_get_int(in, "width", &w) && gst_structure_get_int(in, "height", &h))
      gst_structure_set(in, "width", G_TYPE_INT, std::max(1, w / 2), "height", G_TYPE_INT,
                        std::max(1, h / 2), nullptr);
    lumora_gst::fixate_display_aspect(in, gst_caps_get_structure(othercaps, 0),
                                      rotate == 90 || rotate == 270);
    gst_structure_free(in);
  }
  // Settles what is still open, such as the format, where a list yields its first entry. For caps
  // of the source pad this is the whole fixation.
  return gst_caps_fixate(othercaps);
}

// YUV input carries its matrix and range; the library converts bt601 and
// bt709, limited or full range, and nothing else. Sizes the composition
// cannot serve with the present settings are refused here too, naming why.
gboolean set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                  GstVideoInfo* out_info) {
  // The check reads the input's size, format and Bayer fields but not its matrix and range, so
  // those can be stored after it. The Bayer flag must be right by now: set_caps clears it, and
  // set_bayer_caps sets it before calling here.
  Lumora::pipeline_settings s;
  std::string error;
  // Refused settings are reported by start and at each frame.
  if (state_of(filter).settings.snapshot(s, error) &&
      !lumora_gst::frame_driver::check(*in_info, state_of(filter).input, *out_info, s, error)) {
    GST_ELEMENT_ERROR(filter, CORE, NEGOTIATION, ("%s", error.c_str()), (nullptr));
    return FALSE;
  }
  if (state_of(filter).input.bayer || !GST_VIDEO_INFO_IS_YUV(in_info)) return TRUE;
  const GstVideoColorimetry& c = in_info->colorimetry;
  const bool matrix_ok =
      c.matrix == GST_VIDEO_COLOR_MATRIX_BT601 || c.matrix == GST_VIDEO_COLOR_MATRIX_BT709;
  const bool range_ok =
      c.range == GST_VIDEO_COLOR_RANGE_16_235 || c.range == GST_VIDEO_COLOR_RANGE_0_255;
  if (!matrix_ok || !range_ok) {
    gchar* name = gst_video_colorimetry_to_string(&c);
    GST_ELEMENT_ERROR(filter, CORE, NEGOTIATION,
                      ("unsupported colorimetry '%s': lumorapostproc converts YUV frames with "
                       "the bt601 or bt709 matrix, limited or full range",
                       name != nullptr ? name : "unknown"),
                      (nullptr));
    g_free(name);
    return FALSE;
  }
  lumora_gst::input_caps& colour = state_of(filter).input;
  colour.matrix = c.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? Lumora::LUMORA_YUV_BT709
                                                           : Lumora::LUMORA_YUV_BT601;
  colour.range =
      c.range == GST_VIDEO_COLOR_RANGE_0_255 ? Lumora::LUMORA_YUV_FULL : Lumora::LUMORA_YUV_LIMITED;
  return TRUE;
}

// GstVideoFilter's own functions, saved by class_init before it installs the replacements, which
// call them for video/x-raw caps. They are null until class_init has run, and that happens before
// the first instance exists.
gboolean (*video_filter_set_caps)(GstBaseTransform*, GstCaps*, GstCaps*) = nullptr;
gboolean (*video_filter_get_unit_size)(GstBaseTransform*, GstCaps*, gsize*) = nullptr;

// What GstVideoFilter's own set_caps does, for video/x-bayer input, which
// GstVideoInfo cannot describe: its frames are mapped as GRAY8.
gboolean set_bayer_caps(GstBaseTransform* bt, GstCaps* incaps, GstCaps* outcaps) {
  GstVideoFilter* filter = GST_VIDEO_FILTER(bt);
  GstVideoInfo in;
  GstVideoInfo out;
  lumora_gst::input_caps& input = state_of(bt).input;
  if (!bayer_format_of(gst_caps_get_structure(incaps, 0), input.bayer_format) ||
      !bayer_video_info(gst_caps_get_structure(incaps, 0), in) ||
      !gst_video_info_from_caps(&out, outcaps))
    return FALSE;
  input.bayer = true;
  // GstVideoFilter refuses frames while negotiated is false and maps buffers by in_info and
  // out_info, so the three have to be filled here as its own set_caps would. With in describing
  // GRAY8, transform_frame receives Bayer frames already mapped.
  filter->negotiated = set_info(filter, incaps, &in, outcaps, &out);
  if (filter->negotiated) {
    filter->in_info = in;
    filter->out_info = out;
  }
  return filter->negotiated;
}

// A Bayer frame's bytes are a GRAY8 frame's of its size.
gboolean get_unit_size(GstBaseTransform* bt, GstCaps* caps, gsize* size) {
  GstVideoInfo info;
  // The base class asks for the caps of either pad, so the output caps of a Bayer stream still
  // take this way to GstVideoFilter.
  if (!is_bayer_caps(caps)) return video_filter_get_unit_size(bt, caps, size);
  if (!bayer_video_info(gst_caps_get_structure(caps, 0), info)) return FALSE;
  *size = GST_VIDEO_INFO_SIZE(&info);
  return TRUE;
}

// Progressive input only: the library scales whole frames, and would blend
// the two fields of an interlaced one. GStreamer holds no frame above 2 GiB;
// say so instead of failing unnamed. Passthrough follows the caps and the
// settings.
gboolean set_caps(GstBaseTransform* bt, GstCaps* incaps, GstCaps* outcaps) {
  const gchar* interlace =
      gst_structure_get_string(gst_caps_get_structure(incaps, 0), "interlace-mode");
  if (interlace != nullptr && g_strcmp0(interlace, "progressive") != 0) {
    GST_ELEMENT_ERROR(bt, CORE, NEGOTIATION,
                      ("interlaced input (interlace-mode=%s): lumorapostproc scales progressive "
                       "frames only; deinterlace them before it (e.g. with deinterlace)",
                       interlace),
                      (nullptr));
    return FALSE;
  }
  const bool bayer = is_bayer_caps(incaps);
  // Bayer input is measured by bayer_video_info and must have a size above 0; other input, and the
  // output, by gst_video_info_from_caps. The loop runs before the element's state is touched, so a
  // refusal here leaves the stored input description and same_caps as they were.
  for (GstCaps* caps : {incaps, outcaps}) {
    GstVideoInfo info;
    if (caps == incaps && bayer ? bayer_video_info(gst_caps_get_structure(caps, 0), info) &&
                                      GST_VIDEO_INFO_SIZE(&info) > 0
                                : gst_video_info_from_caps(&info, caps))
      continue;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint w = 0;
    gint h = 0;
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    GST_ELEMENT_ERROR(bt, CORE, NEGOTIATION,
                      ("cannot negotiate %s frames of %dx%d: GStreamer holds frames of up to 2 GiB",
                       caps == incaps ? "input" : "output", w, h),
                      (nullptr));
    return FALSE;
  }
  // Cleared for new caps: after a switch from Bayer to YUV a leftover true would make geometry_of
  // use the Bayer format and set_info return before it stores the matrix and range.
  state_of(bt).input.bayer = false;
  if (!(bayer ? set_bayer_caps : video_filter_set_caps)(bt, incaps, outcaps)) return FALSE;
  // Alpha and padding bytes are written as 255: frames of those orders
  // never pass as they came.
  GstVideoInfo info;
  // Among the formats offered, 4 bytes from one sample of component 0 to the next mark the 32-bit
  // RGB orders; packed YUV and P010 have 2 there, RGB and BGR 3.
  const bool padded =
      gst_video_info_from_caps(&info, incaps) && GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0) == 4;
  state_of(bt).same_caps = gst_caps_is_equal(incaps, outcaps) && !padded && !bayer;
  // Has to follow the store to same_caps, which wants_passthrough reads.
  gst_base_transform_set_passthrough(bt, wants_passthrough(bt));
  return TRUE;
}

// Upstream is offered 128-byte-aligned memory and a pool, which pads to the
// library's layout only where upstream asks for GstVideoMeta; in
// passthrough the question is downstream's.
gboolean propose_allocation(GstBaseTransform* bt, GstQuery* decide_query, GstQuery* query) {
  // GstBaseTransform passes a null decide_query in passthrough, where upstream's buffers travel on
  // to downstream unchanged and have to suit it.
  if (decide_query == nullptr) return gst_pad_peer_query(GST_BASE_TRANSFORM_SRC_PAD(bt), query);
  GstCaps* caps = nullptr;
  gboolean need_pool = FALSE;
  gst_query_parse_allocation(query, &caps, &need_pool);
  if (caps == nullptr) return FALSE;
  gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  const GstAllocationParams params = lumora_gst::vector_allocation_params();
  gst_query_add_allocation_param(query, nullptr, &params);
  // Bayer frames keep their producer's layout: a pool of GRAY8-like
  // buffers would be no better.
  if (!need_pool || is_bayer_caps(caps)) return TRUE;
  guint size = 0;
  GstBufferPool* pool = lumora_gst::new_frame_pool(caps, false, size);
  if (pool == nullptr) return FALSE;
  // The two zeros ask for no minimum and set no maximum number of buffers. The query holds its own
  // reference to the pool, so ours is released right after.
  gst_query_add_allocation_pool(query, pool, size, 0, 0);
  gst_object_unref(pool);
  return TRUE;
}

// Our own pool for the output: the library's layout where downstream reads
// GstVideoMeta, GStreamer's default strides where it does not.
gboolean decide_allocation(GstBaseTransform* bt, GstQuery* query) {
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  // Tells whether downstream takes strides and plane offsets from the buffer itself; one that does
  // not would misread rows padded beyond GStreamer's defaults.
  const bool meta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  guint size = 0;
  GstBufferPool* pool = lumora_gst::new_frame_pool(caps, meta, size);
  if (pool == nullptr) {
    GST_ELEMENT_ERROR(bt, RESOURCE, SETTINGS, ("cannot set up the output buffers"), (nullptr));
    return FALSE;
  }
  const GstAllocationParams params = lumora_gst::vector_allocation_params();
  // GstBaseTransform uses entry 0 of the parameters and of the pools, so a proposal from
  // downstream is overwritten there instead of ours being added behind it. The aligned start is
  // also a condition for frame_driver to write the output in place.
  if (gst_query_get_n_allocation_params(query) > 0)
    gst_query_set_nth_allocation_param(query, 0, nullptr, &params);
  else
    gst_query_add_allocation_param(query, nullptr, &params);
  if (gst_query_get_n_allocation_pools(query) > 0)
    gst_query_set_nth_allocation_pool(query, 0, pool, size, 0, 0);
  else
    gst_query_add_allocation_pool(query, pool, size, 0, 0);
  gst_object_unref(pool);
  return TRUE;
}

GstFlowReturn transform_frame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
  element_state& st = state_of(filter);
  Lumora::pipeline_settings s;
  // Starts empty, which snapshot needs in order to report success. A value refused while the
  // pipeline plays ends the stream here, since start checked the settings before it was written.
  std::string error;
  if (!st.settings.snapshot(s, error)) {
    // The text goes through "%s" because it can quote what was typed into a property, where a
    // percent sign would otherwise be read as a format.
    GST_ELEMENT_ERROR(filter, LIBRARY, SETTINGS, ("%s", error.c_str()), (nullptr));
    return GST_FLOW_ERROR;
  }
  if (!st.driver.process(*in, st.input, *out, s, error)) {
    GST_ELEMENT_ERROR(filter, STREAM, FAILED, ("%s", error.c_str()), (nullptr));
    return GST_FLOW_ERROR;
  }
  return GST_FLOW_OK;
}

// Refused property values stop the pipeline before its first frame.
gboolean start(GstBaseTransform* bt) {
  Lumora::pipeline_settings s;
  std::string error;
  if (state_of(bt).settings.snapshot(s, error)) return TRUE;
  GST_ELEMENT_ERROR(bt, LIBRARY, SETTINGS, ("%s", error.c_str()), (nullptr));
  return FALSE;
}

void finalize(GObject* object) {
  // The parent's finalize comes last because GObject releases the instance itself after it;
  // state_of must not be used from here on.
  delete LUMORA_POSTPROC(object)->state;
  G_OBJECT_CLASS(lumora_postproc_parent_class)->finalize(object);
}

// G_PARAM_STATIC_STRINGS makes GObject keep the pointers without copying, so name and blurb must
// outlive the class, as literals do. value has to be one of the values registered for type.
void install_enum(GObjectClass* c, property_id id, const char* name, const char* blurb, GType type,
                  gint value) {
  g_object_class_install_property(
      c, id,
      g_param_spec_enum(name, name, blurb, type, value,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_PLAYING)));
}

void install_string(GObjectClass* c, property_id id, const char* name, const char* blurb,
                    const char* value) {
  g_object_class_install_property(
      c, id,
      g_param_spec_string(name, name, blurb, value,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_PLAYING)));
}

}  // namespace

static void lumora_postproc_class_init(LumoraPostprocClass* klass) {
  GST_DEBUG_CATEGORY_INIT(lumora_postproc_debug, "lumorapostproc", 0, "lumora post-processing");
  auto* object = G_OBJECT_CLASS(klass);
  object->set_property = set_property;
  object->get_property = get_property;
  object->finalize = finalize;

  install_enum(object, PROP_ROTATE, "rotate",
               "Clockwise rotation in degrees; the output's sides follow it unless the caps after "
               "the element fix them",
               rotate_type(), 0);
  install_enum(object, PROP_MODE, "mode",
               "How the frame meets the output size (before the rotation)", mode_type(),
               static_cast<gint>(Lumora::scale_mode::stretch));
  install_enum(object, PROP_PAD, "pad", "What fills the output around a fit", pad_type(),
               static_cast<gint>(Lumora::pad_mode::gray));
  install_enum(object, PROP_EDGE, "edge", "What the scaler samples beyond the picture's edges",
               edge_type(), static_cast<gint>(Lumora::scaler_edge::extend));
  // The whole range of double is admitted so that a gamma of 0 or below reaches set_gamma, which
  // records why it is refused; with a narrower range GObject would turn it away first. As an
  // example of the curve, gamma 2 maps 64 to 255 * sqrt(64 / 255) = 127.75, rounded to 128.
  g_object_class_install_property(
      object, PROP_GAMMA,
      g_param_spec_double("gamma", "gamma",
                          "Gamma curve round(255 * (x / 255)^(1 / gamma)), finite and above 0; "
                          "1 leaves the values as they are (unused while lut is set)",
                          -G_MAXDOUBLE, G_MAXDOUBLE, 1.0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_PLAYING)));
  install_string(object, PROP_LUT, "lut",
                 "Gamma table file for all three channels: 256 bytes, or 256 numbers 0..255 "
                 "(read when set; empty: the gamma curve)",
                 nullptr);
  // The arrays are local, but the literals they point to live on, as G_PARAM_STATIC_STRINGS
  // requires; their order is that of the ids. By the formula below, "16,5,160,7" turns 200 into
  // (184 * 160) >> 7 = 230, plus 5 is 235, while 250 gives 292, capped at 255 before and after the
  // addition.
  const char* const wb_names[3] = {"wb-r", "wb-g", "wb-b"};
  const char* const wb_blurbs[3] = {
      "White balance of red: SUB,ADD,GAIN,SHIFT (the tool's --wb-r), three values 0 to 255 and a "
      "shift 0 to 7: out = min(255, min(255, (max(in - SUB, 0) * GAIN) >> SHIFT) + ADD)",
      "White balance of green: SUB,ADD,GAIN,SHIFT, as wb-r",
      "White balance of blue: SUB,ADD,GAIN,SHIFT, as wb-r"};
  for (int k = 0; k < 3; ++k)
    install_string(object, static_cast<property_id>(PROP_WB_R + k), wb_names[k], wb_blurbs[k],
                   "0,0,128,7");
  // The range is that of guint: set_threads limits the count the pipeline sees to INT_MAX, while
  // reading the property gives back the number as written.
  g_object_class_install_property(
      object, PROP_N_THREADS,
      g_param_spec_uint("n-threads", "n-threads",
                        "Maximum number of threads one frame runs on (its output rows split into "
                        "bands); 0: one per processor core, as is any count above the cores",
                        0, G_MAXUINT, 1,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_PLAYING)));
  g_object_class_install_property(
      object, PROP_BLACK_LEVEL,
      g_param_spec_uint("black-level", "black-level",
                        "Bayer input: subtracted from every sample before the demosaic, "
                        "max(0, v - black-level); below the samples' full scale (255)",
                        0, 65535, 0,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_PLAYING)));
  // The 128 rounds to the nearest value before the shift drops 8 bits: a gain of 384 (1.5) turns
  // 200 into 300, capped at 255, and 101 into (38784 + 128) >> 8 = 152.
  install_string(object, PROP_RAW_GAINS, "raw-gains",
                 "Bayer input: gains R,G,B before the demosaic, 8.8 fixed point (256 is 1.0), 0 "
                 "to 4096 each: v = min(255, (v * gain + 128) >> 8)",
                 "256,256,256");
  install_enum(object, PROP_DEMOSAIC, "demosaic",
               "Bayer input: how the sensor's samples become RGB pixels; quad halves the "
               "picture, which is then the output's size unless the caps after the element fix it",
               demosaic_type(), static_cast<gint>(Lumora::demosaic_method::mhc));

  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      element, "Lumora post-processing", "Filter/Converter/Video/Scaler",
      "Scales, white-balances, gamma-corrects and rotates camera frames (YUV, RGB, grey and raw "
      "Bayer) into RGB or planar RGB, with the bytes of lumora process",
      "lumora_postproc developers");
  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_add_static_pad_template(element, &src_template);

  auto* transform = GST_BASE_TRANSFORM_CLASS(klass);
  transform->transform_caps = transform_caps;
  transform->fixate_caps = fixate_caps;
  transform->propose_allocation = propose_allocation;
  transform->decide_allocation = decide_allocation;
  transform->start = start;
  // Saved before it is overwritten: at this point the class still holds what it inherited from
  // GstVideoFilter. In the reverse order set_caps would end up calling itself without end.
  video_filter_set_caps = transform->set_caps;
  transform->set_caps = set_caps;
  video_filter_get_unit_size = transform->get_unit_size;
  transform->get_unit_size = get_unit_size;
  // With TRUE the base class would pass frames through whenever the caps are equal and so skip a
  // 180-degree turn or a gamma curve; wants_passthrough decides instead.
  transform->passthrough_on_same_caps = FALSE;

  auto* video = GST_VIDEO_FILTER_CLASS(klass);
  video->set_info = set_info;
  video->transform_frame = transform_frame;
}

// Runs while the instance is being constructed, before a property can be written, so state_of can
// rely on the pointer from the first set_property on.
static void lumora_postproc_init(LumoraPostproc* self) { self->state = new element_state; }
