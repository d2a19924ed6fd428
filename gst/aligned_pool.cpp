#include "aligned_pool.h"

#include "utils/vector/vector_size.h"

namespace lumora_gst {

namespace {

using zeb_scaler::round_up_to_mulNVEC;

GstVideoAlignment library_alignment(const GstVideoInfo& info) {
  GstVideoAlignment a;
  gst_video_alignment_reset(&a);
  a.padding_right = round_up_to_mulNVEC(static_cast<guint>(GST_VIDEO_INFO_WIDTH(&info))) - GST_VIDEO_INFO_WIDTH(&info);
  a.padding_bottom = round_up_to_mulNVEC(static_cast<guint>(GST_VIDEO_INFO_HEIGHT(&info))) - GST_VIDEO_INFO_HEIGHT(&info);
  // Strides to multiples of 128 (GStreamer widens the padding until every
  // plane's stride is: I420's half-width chroma needs it).
  for (guint& mask : a.stride_align) mask = 127;
  return a;
}

}  // namespace

GstAllocationParams vector_allocation_params() {
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  params.align = 127;
  return params;
}

GstBufferPool* new_frame_pool(GstCaps* caps, bool library_layout, guint& size) {
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return nullptr;
  GstVideoAlignment align = library_alignment(info);
  if (library_layout && !gst_video_info_align(&info, &align)) return nullptr;
  size = static_cast<guint>(GST_VIDEO_INFO_SIZE(&info));
  GstBufferPool* pool = gst_video_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, size, 0, 0);
  const GstAllocationParams params = vector_allocation_params();
  gst_buffer_pool_config_set_allocator(config, nullptr, &params);
  if (library_layout) {
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
    gst_buffer_pool_config_set_video_alignment(config, &align);
  }
  if (!gst_buffer_pool_set_config(pool, config)) {
    gst_object_unref(pool);
    return nullptr;
  }
  return pool;
}

}  // namespace lumora_gst
