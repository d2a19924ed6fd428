// lumorapostproc against GStreamer's own converters, one pipeline per
// contender: appsrc feeding the same pre-made frame N times into the
// contender and a fakesink. The time of appsrc ! fakesink alone with the same
// frames is subtracted, so the figure is the contenders' own time per frame.
// Every repeat runs every contender, side by side; the best repeat counts.
//
// Both elements run with n-threads=1 and with n-threads=T (--threads, 8).
//
//   gst_pipelines [--frames N] [--repeats R] [--threads T] [--only TEXT] [--json FILE]
//
// --only runs the jobs whose name holds TEXT.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct job {
  std::string name;
  std::string format;  // of the input frames
  int in_w, in_h;
  std::string ours;          // element properties and output caps; {T} its threads
  std::string theirs;        // {CONV} stands for the converter with its threads
  std::string theirs_split;  // the same with videoscale ! videoconvert
};

// A 1920x1080 frame to RGBP 640x360. `before` goes in front of the peers'
// converters (bayer2rgb for a raw frame), `props` are our element's settings.
job to_rgbp_640x360(const std::string& name, const std::string& format,
                    const std::string& before = "", const std::string& props = "") {
  const std::string caps = "video/x-raw,format=RGBP,width=640,height=360";
  return {name,
          format,
          1920,
          1080,
          "lumorapostproc {T}" + props + " ! " + caps,
          before + "videoconvertscale {T} ! " + caps,
          before + "videoscale {T} ! video/x-raw,width=640,height=360 ! videoconvert {T} ! " +
              "video/x-raw,format=RGBP"};
}

const job jobs[] = {
    to_rgbp_640x360("YUY2 1920x1080 -> RGBP 640x360", "YUY2"),
    to_rgbp_640x360("BGRx 1920x1080 -> RGBP 640x360", "BGRx"),
    to_rgbp_640x360("RGBA 1920x1080 -> RGBP 640x360", "RGBA"),
    to_rgbp_640x360("NV12 1920x1080 -> RGBP 640x360", "NV12"),
    // A raw sensor frame: theirs demosaics at full size (bayer2rgb, one
    // thread, 32-bit RGB out), then scales and converts.
    to_rgbp_640x360("Bayer rggb 1920x1080 -> RGBP 640x360", "rggb", "bayer2rgb ! "),
    // quad: each 2x2 cell one pixel, the fast choice for a third of the size.
    to_rgbp_640x360("Bayer rggb 1920x1080 -> RGBP 640x360 quad", "rggb", "bayer2rgb ! ",
                    " demosaic=quad"),
    {"NV12 1920x1080 -> RGB 640x640 letterboxed", "NV12", 1920, 1080,
     "lumorapostproc {T} mode=fit pad=zero ! video/x-raw,format=RGB,width=640,height=640",
     "videoconvertscale {T} add-borders=true ! "
     "video/x-raw,format=RGB,width=640,height=640,pixel-aspect-ratio=1/1",
     "videoscale {T} add-borders=true ! video/x-raw,width=640,height=640,pixel-aspect-ratio=1/1 ! "
     "videoconvert {T} ! video/x-raw,format=RGB"},
    // videoflip takes no RGBP: their cheapest order scales in NV12, turns
    // the small frame, then converts.
    {"NV12 3840x2160 -> RGBP 1280x720 rotated 90", "NV12", 3840, 2160,
     "lumorapostproc {T} rotate=90 ! video/x-raw,format=RGBP,width=720,height=1280",
     "videoconvertscale {T} ! video/x-raw,format=NV12,width=1280,height=720 ! "
     "videoflip method=clockwise ! videoconvertscale {T} ! video/x-raw,format=RGBP",
     "videoscale {T} ! video/x-raw,width=1280,height=720 ! videoflip method=clockwise ! "
     "videoconvert {T} ! video/x-raw,format=RGBP"},
};

// Works on its own copy of s and resumes the search behind the inserted text, so a replacement
// that contains the pattern is not expanded again. The pattern must not be empty, or the loop
// would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Bayer orders are named in lower case, as video/x-bayer names them.
bool bayer(const std::string& format) { return format == "rggb"; }

std::string input_caps(const std::string& format, int w, int h) {
  const bool yuv = format == "NV12" || format == "YUY2";
  return std::string(bayer(format) ? "video/x-bayer" : "video/x-raw") + ",format=" + format +
         ",width=" + std::to_string(w) + ",height=" + std::to_string(h) +
         (yuv ? ",colorimetry=bt709" : "") + ",pixel-aspect-ratio=1/1";
}

// The sample photograph as one frame of the format in GStreamer's default
// layout (a Bayer order mosaicked by rgb2bayer), from 128-byte-aligned
// memory (as a camera's buffer pool gives it).
GstBuffer* make_frame(const std::string& format, int w, int h) {
  const std::string sides = ",width=" + std::to_string(w) + ",height=" + std::to_string(h);
  const std::string mosaic =
      bayer(format) ? "video/x-raw,pixel-aspect-ratio=1/1" + sides + " ! rgb2bayer ! " : "";
  const std::string launch = std::string("filesrc location=") + LUMORA_SAMPLE_PHOTO +
                             " ! pngdec ! videoconvert ! videoscale ! " + mosaic +
                             input_caps(format, w, h) + " ! appsink name=out";
  GstElement* p = gst_parse_launch(launch.c_str(), nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(p), "out");
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstSample* sample = nullptr;
  g_signal_emit_by_name(sink, "pull-sample", &sample);
  GstBuffer* frame = nullptr;
  if (sample != nullptr) {
    GstBuffer* decoded = gst_sample_get_buffer(sample);
    GstAllocationParams params;
    gst_allocation_params_init(&params);
    params.align = 127;
    frame = gst_buffer_new_allocate(nullptr, gst_buffer_get_size(decoded), &params);
    GstMapInfo from;
    GstMapInfo to;
    gst_buffer_map(decoded, &from, GST_MAP_READ);
    gst_buffer_map(frame, &to, GST_MAP_WRITE);
    std::memcpy(to.data, from.data, from.size);
    gst_buffer_unmap(frame, &to);
    gst_buffer_unmap(decoded, &from);
    gst_sample_unref(sample);
  }
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(p);
  return frame;
}

// Seconds from PLAYING to EOS for `frames` pushes of `frame` through chain.
double run(const std::string& chain, const std::string& caps, GstBuffer* frame, int frames) {
  // With block=true a push waits while four buffers are queued, so the feeding loop runs at the
  // pace of the chain. sync=false stops the sink from waiting for timestamps; otherwise 60 frames
  // at 30 per second would take about two seconds whatever the converter.
  const std::string launch = "appsrc name=src format=time block=true max-buffers=4 caps=\"" + caps +
                             "\" ! " + chain + " ! fakesink sync=false";
  GError* err = nullptr;
  GstElement* p = gst_parse_launch(launch.c_str(), &err);
  // The parser can return a pipeline and still set an error, so both are tested.
  if (p == nullptr || err != nullptr) {
    std::fprintf(stderr, "gst_pipelines: %s: %s\n", launch.c_str(), err ? err->message : "?");
    std::exit(1);
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(p), "src");
  gst_element_set_state(p, GST_STATE_PLAYING);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    GstFlowReturn r = GST_FLOW_OK;
    GstBuffer* b = gst_buffer_copy(frame);  // shares the memory, own timestamps
    // Matches the 30/1 framerate in the caps: frame 30 is stamped at exactly one second.
    GST_BUFFER_PTS(b) = static_cast<GstClockTime>(i) * GST_SECOND / 30;
    g_signal_emit_by_name(src, "push-buffer", b, &r);
    // The push-buffer signal takes its own reference, unlike gst_app_src_push_buffer, so this one
    // must be dropped here.
    gst_buffer_unref(b);
    if (r != GST_FLOW_OK) break;
  }
  GstFlowReturn r = GST_FLOW_OK;
  g_signal_emit_by_name(src, "end-of-stream", &r);
  GstBus* bus = gst_element_get_bus(p);
  // EOS reaches the bus only after the sink has received it, so the time covers frames still
  // inside the chain and not just the pushes. An error ends the wait as well.
  GstMessage* m = gst_bus_timed_pop_filtered(
      bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  // Read before the pipeline is shut down, so teardown is not counted.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
    GError* e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    std::fprintf(stderr, "gst_pipelines: %s: %s\n", chain.c_str(), e->message);
    std::exit(1);
  }
  gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(src);
  gst_object_unref(p);
  return seconds;
}

struct contender {
  std::string name;
  std::string chain;
  double best = 1e30;  // seconds for all frames, the source's time subtracted
};

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  int frames = 60;
  int repeats = 5;
  int threads = 8;
  const char* only = "";
  const char* json = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0)
      frames = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--repeats") == 0)
      repeats = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--threads") == 0)
      threads = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--only") == 0)
      only = argv[i + 1];
    else if (std::strcmp(argv[i], "--json") == 0)
      json = argv[i + 1];
  }
  if (gst_plugin_load_file(LUMORA_GST_PLUGIN, nullptr) == nullptr) {
    std::fprintf(stderr, "gst_pipelines: cannot load %s\n", LUMORA_GST_PLUGIN);
    return 1;
  }
  FILE* out = json ? std::fopen(json, "w") : nullptr;
  if (out) std::fprintf(out, "[\n");
  bool first_row = true;
  std::printf("| job | contender | ms per frame | fps | vs videoconvertscale n-threads=1 |\n");
  std::printf("|---|---|---:|---:|---:|\n");
  for (const job& j : jobs) {
    if (j.name.find(only) == std::string::npos) continue;
    const std::string caps = input_caps(j.format, j.in_w, j.in_h) + ",framerate=30/1";
    GstBuffer* frame = make_frame(j.format, j.in_w, j.in_h);
    if (frame == nullptr) {
      std::fprintf(stderr, "gst_pipelines: cannot make the %dx%d frame\n", j.in_w, j.in_h);
      return 1;
    }
    const std::string many = "n-threads=" + std::to_string(threads);
    std::vector<contender> cs = {
        {"lumorapostproc n-threads=1", replace_all(j.ours, "{T}", "n-threads=1")},
        {"videoconvertscale n-threads=1", replace_all(j.theirs, "{T}", "n-threads=1")},
        {"lumorapostproc " + many, replace_all(j.ours, "{T}", many)},
        {"videoconvertscale " + many, replace_all(j.theirs, "{T}", many)},
        {"videoconvertscale n-threads=0 (all)", replace_all(j.theirs, "{T}", "n-threads=0")},
        {"videoscale ! videoconvert n-threads=1",
         replace_all(j.theirs_split, "{T}", "n-threads=1")},
        {"videoscale ! videoconvert n-threads=0 (all)",
         replace_all(j.theirs_split, "{T}", "n-threads=0")}};
    for (int r = 0; r < repeats; ++r) {
      for (contender& c : cs) {
        const double source = run("identity", caps, frame, frames);
        const double total = run(c.chain, caps, frame, frames);
        c.best = std::min(c.best, std::max(total - source, 0.0));
      }
    }
    const double reference = cs[1].best;
    for (const contender& c : cs) {
      const double ms = 1e3 * c.best / frames;
      std::printf("| %s | %s | %.2f | %.0f | %.1fx |\n", j.name.c_str(), c.name.c_str(), ms,
                  1e3 / ms, reference / c.best);
      if (out)
        std::fprintf(out, "%s  {\"job\": \"%s\", \"contender\": \"%s\", \"ms_per_frame\": %.4f}",
                     first_row ? "" : ",\n", j.name.c_str(), c.name.c_str(), ms);
      first_row = false;
    }
    gst_buffer_unref(frame);
  }
  if (out) {
    std::fprintf(out, "\n]\n");
    std::fclose(out);
  }
  return 0;
}
