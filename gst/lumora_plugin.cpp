// The lumora plugin: its one element, lumorapostproc.

#include <gst/gst.h>

#include "lumora_postproc.h"

namespace {

// Ranked GST_RANK_NONE, the element is passed over by autopluggers such as decodebin and is
// created only when a pipeline names it.
gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "lumorapostproc", GST_RANK_NONE, LUMORA_TYPE_POSTPROC);
}

}  // namespace

// GST_PLUGIN_DEFINE reads PACKAGE where it expands, so this has to come first.
#define PACKAGE "lumora_postproc"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, lumora,
                  "Bit-exact camera post-processing: scale, white balance, gamma, rotation",
                  plugin_init, LUMORA_VERSION, "Proprietary", "lumora_postproc", "lumora_postproc")
