// `lumora batch`: many images through processors running side by side; a
// file that fails is reported and skipped.

#include "batch_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "batch_manifest.h"
#include "batch_progress.h"
#include "batch_stack.h"
#include "folder_lock.h"
#include "io/batch_names.h"
#include "io/image_file.h"
#include "stop_request.h"
#include "tool_errors.h"

namespace lumora_tool {

using namespace Lumora::io;

namespace {

// not_done: not started, or cut short by a stop request.
enum class file_status { not_done, ok, done_before, file_error, processing_error };

// What one input came to. The default not_done is also the answer for inputs that no worker
// reached before a stop. The message is the timing line when the status is ok and the reason when
// it is an error; the other statuses are told by their status alone.
struct file_report {
  file_status status = file_status::not_done;
  std::string message;
};

// Reads, processes and writes one input, turning every failure into a report so that the worker
// can go on with the next file. The pipeline belongs to the calling worker and is reused from file
// to file.
file_report process_one(Lumora::FramePipeline& pipeline, const process_options& o,
                        const Lumora::pipeline_settings& settings, const yuv_input& how,
                        const std::string& in_path, const std::string& out_path) {
  std::string error;
  input_frame in;
  const read_result rr = read_input(in_path, how, in);
  if (!rr.ok) return {file_status::file_error, rr.error};
  // A copy for this input: the shared settings stay unsized when --size is not given, so one
  // picture's size never carries over to the next.
  const Lumora::pipeline_settings s = for_input(settings, in.picture_width(), in.picture_height());
  // The clock starts after the input is read, so the time shown leaves reading out.
  const auto start = std::chrono::steady_clock::now();
  if (s.output == Lumora::output_kind::tensor) {
    // The tensor path writes its file itself and answers with an exit code. EXIT_PROCESSING
    // becomes a processing error; another nonzero code counts as a file error, or as not done when
    // a stop was asked for.
    const int rc = write_tensor_file(pipeline, in, how, s, out_path, error);
    if (rc == EXIT_PROCESSING) return {file_status::processing_error, error};
    if (rc != 0)
      return {stop_signal() != 0 ? file_status::not_done : file_status::file_error, error};
  } else {
    const process_outcome out = run_input(pipeline, in, how, s);
    if (!out.ok) return {file_status::processing_error, out.error};
    // A write that fails while a stop is pending is put down to the stop, so the summary counts
    // the file as not done and the exit code is not raised for it.
    if (!write_outcome(out_path, out, o.raw, o.writing, error))
      return {stop_signal() != 0 ? file_status::not_done : file_status::file_error, error};
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  char buf[128];
  std::snprintf(buf, sizeof buf, "%dx%d -> %dx%d, %.1f ms processing and writing%s", in.width(),
                in.height(), s.out_width, s.out_height, ms,
                rr.alpha_dropped ? ", alpha dropped" : "");
  return {file_status::ok, buf};
}

// What the progress says of one file.
void report(batch_progress& bar, const std::string& in, const std::string& out,
            const file_report& r) {
  // A file cut short takes no step, so a stopped bar ends below its total: 10 inputs with 2 not
  // done end at 8/10.
  switch (r.status) {
    case file_status::not_done:  // cut short by a stop: the summary counts it
      return;
    case file_status::done_before:
      return bar.step(in + " -> " + out + ": done before with these options", "");
    case file_status::ok: return bar.step(in + " -> " + out + ": " + r.message, "");
    default: return bar.step("", in + ": " + r.message + " (skipped)");
  }
}

// The file identities of the inputs that exist.
std::set<std::pair<dev_t, ino_t>> identities(const std::vector<std::string>& paths) {
  // Device and inode together name a file whatever its path looks like, so a symbolic link and its
  // target give the same pair. Paths that stat cannot reach are left out here; a missing input is
  // reported when its worker reads it.
  std::set<std::pair<dev_t, ino_t>> ids;
  struct stat st {};
  for (const std::string& p : paths)
    if (stat(p.c_str(), &st) == 0) ids.insert({st.st_dev, st.st_ino});
  return ids;
}

// An output that is one of the inputs (the same file, by any name) would
// replace it: refused before anything is written.
bool check_outputs_are_not_inputs(const std::vector<std::string>& inputs,
                                  const std::vector<std::string>& outputs, std::string& error) {
  const auto ids = identities(inputs);
  // An output that does not exist yet fails stat and passes, since there is nothing it could
  // replace.
  struct stat st {};
  for (const std::string& out : outputs)
    if (stat(out.c_str(), &st) == 0 && ids.count({st.st_dev, st.st_ino})) {
      error = out + " is one of the inputs: the batch would replace it; choose another --out-dir";
      return false;
    }
  return true;
}

}  // namespace

// The options are bound to the fields of o and io, so both must outlive the parsing, and run_batch
// may use them only after it.
CLI::App* add_batch_command(CLI::App& app, process_options& o, batch_io& io) {
  CLI::App* c =
      app.add_subcommand("batch", "Process many images; failures are reported and skipped");
  c->add_option("files", io.inputs, "Input images, or raw frames with --in-format")->required();
  auto* dir = c->add_option("--out-dir", io.out_dir, "Folder for the outputs (created if missing)");
  auto* stack = c->add_option("--stack", io.stack,
                              "One .npy file of every input's tensor, (N, C, H, W) or (N, H, W, C) "
                              "in input order; written only if every input succeeds");
  // Giving both is a parse error. Giving neither gets through the parser and is refused in
  // run_batch.
  dir->excludes(stack);
  c->add_option("-j,--jobs", io.jobs, "Frames processed side by side")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  c->add_option("--ext", io.ext,
                "Output format: png, jpg or ppm, raw planes with --raw, or npy (a tensor per "
                "file, with the tensor options)")
      ->check(CLI::IsMember({"png", "jpg", "ppm", "raw", "npy"}))
      ->capture_default_str();
  c->add_flag("--overwrite", io.overwrite,
              "Redo every output, also those already made with the same options");
  add_process_options(*c, o);
  return c;
}

// Options are settled first, then the folder is made, locked and cleaned, the journal opened, and
// only then do workers start. The early returns up to the folder's creation therefore leave no
// trace on the disk.
int run_batch(const process_options& o, const batch_io& io) {
  yuv_input how;
  std::string error;
  if (!resolve_yuv_input(o.yuv, how, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (io.out_dir.empty() && io.stack.empty()) {
    std::fprintf(stderr,
                 "lumora: give --out-dir for one file per input, or --stack for one .npy\n");
    return EXIT_USAGE;
  }
  Lumora::pipeline_settings settings;
  if (const int rc = make_settings(o, settings, error); rc != 0) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return rc;
  }
  // A stack holds tensors whatever --ext says, so --ext counts only without --stack; its default
  // png does not make a stacked run a picture run.
  const bool tensors = !io.stack.empty() || io.ext == "npy";
  error = check_ignored_options(o, io.stack.empty() && io.ext == "jpg", tensors);
  if (!error.empty()) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  // A stack has no output folder, so it leaves before the lock and the manifest, which serve the
  // one-file-per-input outputs.
  if (!io.stack.empty()) return run_stack(o, io, how, settings);
  // Refuses the mismatch both ways: --ext raw without --raw, and --raw with --ext png.
  if ((io.ext == "raw") != o.raw) {
    std::fprintf(stderr, "lumora: --ext raw goes with --raw (and --format planar)\n");
    return EXIT_USAGE;
  }
  if (!settle_tensor(o, tensors, settings, error)) {
    std::fprintf(stderr, "lumora: %s (use --ext npy or --stack)\n", error.c_str());
    return EXIT_USAGE;
  }
  const std::vector<std::string> outputs = batch_output_paths(io.inputs, io.out_dir, io.ext);
  if (!check_outputs_are_not_inputs(io.inputs, outputs, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  std::error_code ec;
  std::filesystem::create_directories(io.out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "lumora: %s: cannot create the folder: %s\n", io.out_dir.c_str(),
                 ec.message().c_str());
    return EXIT_FILE;
  }
  // Taken before the temporaries are removed and the manifest is loaded. The object lives until
  // the function returns, so the workers and the final save run within its lifetime too.
  folder_lock lock;
  if (!lock.take(io.out_dir, error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_FILE;
  }
  remove_stale_temporaries(outputs);
  batch_manifest manifest(io.out_dir);
  if (!manifest.open_journal(error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return EXIT_FILE;
  }
  // Full size from the start: each worker writes only the elements whose index it claimed, so the
  // vector needs no lock and must not grow while they run.
  std::vector<file_report> reports(io.inputs.size());
  std::atomic<size_t> next{0};
  batch_progress bar(io.inputs.size());
  const auto start = std::chrono::steady_clock::now();
  // Each worker owns a processor and its pool: a pool's wait() covers all its
  // items, so processors sharing one pool would take turns.
  auto worker = [&] {
    Lumora::FramePipeline pipeline;
    // Each next++ hands an index to exactly one worker. With 3 inputs and 2 workers, 0, 1 and 2
    // are processed, and 3 and 4 end the two loops. A stop is seen between files; an index claimed
    // after it keeps its not_done report.
    for (size_t i = next++; i < io.inputs.size() && stop_signal() == 0; i = next++) {
      // Built from the shared settings, before for_input: without --size the key says null, so it
      // can be compared without opening the input.
      const std::string key = batch_output_key(io.inputs[i], io.ext, settings, o.writing, how);
      if (!io.overwrite && manifest.done(outputs[i], key)) {
        reports[i] = {file_status::done_before, ""};
      } else {
        // The old record goes before the output is touched, and a new one comes only after
        // success. A run killed in between leaves no record, so the next run makes the file again.
        manifest.forget(outputs[i]);
        reports[i] = process_one(pipeline, o, settings, how, io.inputs[i], outputs[i]);
        if (reports[i].status == file_status::ok) manifest.record(outputs[i], key);
      }
      report(bar, io.inputs[i], outputs[i], reports[i]);
    }
  };
  std::vector<std::thread> workers;
  // No more threads than inputs: --jobs 8 with 3 files starts 3.
  const size_t n = std::min<size_t>(static_cast<size_t>(io.jobs), io.inputs.size());
  for (size_t k = 0; k < n; ++k) workers.emplace_back(worker);
  // The workers use this function's locals by reference, and the reports are read below without a
  // lock, so all of them must have ended here.
  for (std::thread& t : workers) t.join();
  bar.finish();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A failed save is only a warning: the outputs are made, and the exit code stays what the files
  // gave.
  if (!manifest.save(error))
    std::fprintf(stderr, "lumora: %s: the record of what was made is not saved: %s\n",
                 io.out_dir.c_str(), error.c_str());

  size_t ok = 0;
  size_t before = 0;
  size_t not_done = 0;
  int rc = 0;
  for (const file_report& r : reports) {
    if (r.status == file_status::ok) ++ok;
    if (r.status == file_status::done_before) ++before;
    if (r.status == file_status::not_done) ++not_done;
    // A file error wins in whatever order the two kinds come: it overwrites rc, while a processing
    // error sets rc only when it is still 0. Files not done leave rc alone.
    if (r.status == file_status::file_error) rc = EXIT_FILE;
    if (r.status == file_status::processing_error && rc == 0) rc = EXIT_PROCESSING;
  }
  // Failures are what remains: of 10 inputs with 6 ok, 2 done before and 1 not done, 1 failed.
  std::printf("%zu processed, %zu failed", ok, io.inputs.size() - ok - before - not_done);
  if (before > 0)
    std::printf(", %zu done before with these options (--overwrite redoes them)", before);
  if (not_done > 0) std::printf(", %zu not done (stopped; a rerun resumes)", not_done);
  std::printf(", %.2f s in all (reading, processing and writing)\n", seconds);
  return rc;
}

}  // namespace lumora_tool
