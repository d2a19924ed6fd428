#include "aligned_pool.h"

#include "utils/vector/vector_size.h"

// A GstVideoBufferPool whose set_config adds the library's alignment when
// the configuration asks for GstVideoMeta.
struct LumoraFramePool {
  GstVideoBufferPool parent;
};

struct LumoraFramePoolClass {
  GstVideoBufferPoolClass parent_class;
};

G_DEFINE_TYPE(LumoraFramePool, lumora_frame_pool, GST_TYPE_VIDEO_BUFFER_POOL)

namespace lumora_gst {

namespace {

using zeb_scaler::round_up_to_mulNVEC;

constexpr guint VECTOR_MASK = zeb_scaler::NVEC - 1;

// `a` widened so that padded rows and planes are whole multiples of 128
// (GStreamer widens the right padding further until every plane's stride
// is: I420's half-width chroma needs it). What `a` asked for stays.
void widen_to_library_layout(GstVideoAlignment& a, const GstVideoInfo& info) {
  const guint w = a.padding_left + GST_VIDEO_INFO_WIDTH(&info) + a.padding_right;
  const guint h = a.padding_top + GST_VIDEO_INFO_HEIGHT(&info) + a.padding_bottom;
  a.padding_right += round_up_to_mulNVEC(w) - w;
  a.padding_bottom += round_up_to_mulNVEC(h) - h;
  for (guint& mask : a.stride_align) mask |= VECTOR_MASK;
}

gboolean set_config(GstBufferPool* pool, GstStructure* config) {
  GstCaps* caps = nullptr;
  GstVideoInfo info;
  if (gst_buffer_pool_config_get_params(config, &caps, nullptr, nullptr, nullptr) &&
      caps != nullptr && gst_video_info_from_caps(&info, caps) &&
      gst_buffer_pool_config_has_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META)) {
    GstVideoAlignment a;
    if (!gst_buffer_pool_config_has_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT) ||
        !gst_buffer_pool_config_get_video_alignment(config, &a))
      gst_video_alignment_reset(&a);
    widen_to_library_layout(a, info);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
    gst_buffer_pool_config_set_video_alignment(config, &a);
  }
  // Whatever the user's allocation parameters, memory starts on a vector.
  GstAllocator* allocator = nullptr;
  GstAllocationParams params;
  if (gst_buffer_pool_config_get_allocator(config, &allocator, &params)) {
    params.align |= VECTOR_MASK;
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
  }
  return GST_BUFFER_POOL_CLASS(lumora_frame_pool_parent_class)->set_config(pool, config);
}

}  // namespace

GstAllocationParams vector_allocation_params() {
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  params.align = VECTOR_MASK;
  return params;
}

GstBufferPool* new_frame_pool(GstCaps* caps, bool video_meta, guint& size) {
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return nullptr;
  auto* pool = static_cast<GstBufferPool*>(
      gst_object_ref_sink(g_object_new(lumora_frame_pool_get_type(), nullptr)));
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)), 0,
                                    0);
  const GstAllocationParams params = vector_allocation_params();
  gst_buffer_pool_config_set_allocator(config, nullptr, &params);
  if (video_meta) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  if (!gst_buffer_pool_set_config(pool, config)) {
    gst_object_unref(pool);
    return nullptr;
  }
  // The size the pool settled on, padding included.
  config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_get_params(config, nullptr, &size, nullptr, nullptr);
  gst_structure_free(config);
  return pool;
}

}  // namespace lumora_gst

static void lumora_frame_pool_class_init(LumoraFramePoolClass* klass) {
  GST_BUFFER_POOL_CLASS(klass)->set_config = lumora_gst::set_config;
}

static void lumora_frame_pool_init(LumoraFramePool*) {}
