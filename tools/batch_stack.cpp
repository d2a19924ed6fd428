/*
 * Turns many inputs into one array file, with worker threads that each claim an input index and
 * write its tensor into the slot of the same index. The output size is fixed before the file is
 * opened, because every slot has the same number of bytes. The workers share the writer, the
 * settings and a list of failure texts, each filling only its own entry of that list. The file is
 * committed only after all threads have ended and the list holds no failure.
 */
#include "batch_stack.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "batch_progress.h"
#include "io/npy_file.h"
#include "stop_request.h"
#include "tensor_options.h"
#include "tool_errors.h"

namespace lumora_tool {

using namespace Lumora::io;

namespace {

// Without --size every input must have the size of the first, which is the
// stack's frame size; `first` gets it (read once more by its worker; a
// header read would do, but the formats differ). With --size, first stays 0x0.
struct frame_size {
  int width = 0;
  int height = 0;
};

bool stack_size(const batch_io& io, const yuv_input& how, Lumora::pipeline_settings& s,
                frame_size& first, std::string& error) {
  // With --size there is nothing to learn from the first input, so it is not read here and the
  // workers' size comparison stays off.
  if (s.out_width != 0) return true;
  input_frame in_first;
  const read_result rr = read_input(io.inputs[0], how, in_first);
  if (!rr.ok) {
    error = io.inputs[0] + ": " + rr.error;
    return false;
  }
  first = {in_first.picture_width(), in_first.picture_height()};
  // The caller's settings get the size, so the shape, the byte check and the workers all use the
  // same one.
  s = for_input(s, first.width, first.height);
  return true;
}

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// One input into its slot; the reason when it fails.
std::string stack_one(Lumora::FramePipeline& pipeline, const Lumora::pipeline_settings& stack,
                      frame_size first, const yuv_input& how, const std::string& path, size_t slot,
                      npy_writer& out, std::vector<uint8_t>& tensor) {
  input_frame in;
  const read_result rr = read_input(path, how, in);
  if (!rr.ok) return rr.error;
  // A width of 0 means --size was given, and inputs of differing sizes are then welcome. Otherwise
  // an 800x600 picture after a first one of 640x480 is refused here.
  if (first.width && (in.picture_width() != first.width || in.picture_height() != first.height))
    return "is " + size_text(in.picture_width(), in.picture_height()) + ", the first input " +
           size_text(first.width, first.height) + ": give --size to stack frames of other sizes";
  // The inputs may still differ in ways that matter to the pipeline, so each is checked against
  // the common settings before it is run.
  if (const Lumora::pipeline_result c = Lumora::FramePipeline::check(view_of(in, how), stack);
      !c.ok())
    return c.reason;
  std::string error;
  // The buffer is the worker's own and keeps its memory between inputs; the slot size does not
  // change within a run.
  tensor.resize(out.slot_bytes());
  if (!run_input_tensor(pipeline, in, how, stack, tensor.data(), error)) return error;
  // The slot follows the input's index, so the array is in input order whichever thread finishes
  // first.
  if (!out.write_slot(slot, tensor.data(), error)) return error;
  return "";
}

}  // namespace

int run_stack(const process_options& o, const batch_io& io, const yuv_input& how,
              Lumora::pipeline_settings settings) {
  std::string error;
  if (!is_npy_path(io.stack)) {
    std::fprintf(stderr, "lumora: --stack writes a .npy file, got %s\n", io.stack.c_str());
    return EXIT_USAGE;
  }
  // Must come before the shape and the element type are used below, as it settles the tensor
  // settings.
  if (!settle_tensor(o, true, settings, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  frame_size first;
  if (!stack_size(io, how, settings, first, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_FILE;
  }
  const size_t n = io.inputs.size();
  // Asked for all n frames together and before the output is opened, so a stack that is refused
  // for its size creates no file.
  if (!check_tensor_bytes(settings, n, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_PROCESSING;
  }
  remove_stale_temporaries({io.stack});
  npy_writer out;
  if (!out.open(io.stack, npy_type_of(settings.tensor.dtype), npy_shape(settings, n), error)) {
    std::fprintf(stderr, "lumora: %s: %s\n", io.stack.c_str(), error.c_str());
    return EXIT_FILE;
  }
  // An empty text means no failure. A worker writes only the entry of the index it claimed, so no
  // lock is needed.
  std::vector<std::string> failures(n);
  std::atomic<size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  batch_progress bar(n);  // the failures are named together at the end
  auto worker = [&] {
    Lumora::FramePipeline pipeline;
    std::vector<uint8_t> tensor;
    for (size_t i = next++; i < n && stop_signal() == 0; i = next++) {
      // A failure does not stop the others: the remaining inputs are still tried, so one run names
      // all the bad ones it met.
      failures[i] = stack_one(pipeline, settings, first, how, io.inputs[i], i, out, tensor);
      bar.step("", "");
    }
  };
  std::vector<std::thread> workers;
  for (size_t k = 0; k < std::min<size_t>(static_cast<size_t>(io.jobs), n); ++k)
    workers.emplace_back(worker);
  // The failures are read and the writer is committed only once no thread can touch them.
  for (std::thread& t : workers) t.join();
  bar.finish();

  size_t failed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (failures[i].empty()) continue;
    ++failed;
    std::fprintf(stderr, "lumora: %s: %s\n", io.inputs[i].c_str(), failures[i].c_str());
  }
  // One failed input is enough to give up the whole stack, since its slot would hold no valid
  // frame.
  if (failed) {
    std::fprintf(stderr, "lumora: %zu of %zu inputs failed; %s not written\n", failed, n,
                 io.stack.c_str());
    return EXIT_FILE;  // the writer removes its temporary file
  }
  if (!out.commit(error)) {
    std::fprintf(stderr, "lumora: %s: %s\n", io.stack.c_str(), error.c_str());
    return EXIT_FILE;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<size_t> shape = npy_shape(settings, n);
  std::printf("%s: %zu frame%s, %s (%zu, %zu, %zu, %zu), %.2f s in all\n", io.stack.c_str(), n,
              n == 1 ? "" : "s", npy_type_of(settings.tensor.dtype).descr, shape[0], shape[1],
              shape[2], shape[3], seconds);
  return 0;
}

}  // namespace lumora_tool
