/*
 * Decides what an output path means and delivers the bytes when it is "-". A command first calls
 * output_format, which refuses bad option pairs and terminals before any work is done, then passes
 * its file writer to write_standard_output. That function has the writer fill a memory file, and
 * copy_out sends it on only if the writer succeeded and no stop was requested. Errors come back as
 * text beside a false or nonzero result.
 */
#include "standard_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "io/image_file.h"
#include "io/write_hooks.h"
#include "tool_errors.h"

namespace lumora_tool {

int output_format(const std::string& path, const std::string& out_format, bool raw,
                  std::string& format, std::string& error) {
  if (!is_standard_output(path)) {
    if (!out_format.empty()) {
      error = "--out-format names the format of - (standard output); " + path +
              " is named by its extension";
      return EXIT_USAGE;
    }
    format = Lumora::io::extension_of(path);
    return 0;
  }
  if (raw && !out_format.empty()) {
    error = "--out-format names an image or tensor format; this output is raw bytes";
    return EXIT_USAGE;
  }
  if (out_format.empty() && !raw) {
    error =
        "-: standard output has no extension to name the format: add --out-format "
        "png|jpg|ppm|pgm|npy";
    return EXIT_USAGE;
  }
  if (isatty(STDOUT_FILENO)) {
    error =
        "-: standard output is a terminal, which binary image bytes would flood; redirect it "
        "to a file or pipe it into a program";
    return EXIT_FILE;
  }
  format = out_format;
  return 0;
}

void add_out_format_option(CLI::App& c, std::string& out_format) {
  c.add_option("--out-format", out_format,
               "Format of the output - (standard output): png, jpg, ppm, pgm or npy")
      ->check(CLI::IsMember({"png", "jpg", "jpeg", "ppm", "pgm", "npy"}));
}

std::string output_label(const std::string& path, const std::string& format) {
  if (!is_standard_output(path)) return path;
  return format.empty() ? "standard output" : "standard output." + format;
}

bool write_stream_at(const std::string& path, const std::function<void(std::ostream&)>& write,
                     std::string& error) {
  // Opening, writing and flushing all report through the stream's state, so the single test after
  // flush() covers the three. Without the flush, an error on bytes still buffered would show only
  // when the file closes, after the result is returned.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) write(f);
  f.flush();
  if (f) return true;
  error = "write failed";
  return false;
}

namespace {

bool copy_out(int from, std::string& error) {
  std::vector<char> buf(1 << 16);
  if (lseek(from, 0, SEEK_SET) != 0) {
    error = std::string("-: cannot read the output back: ") + std::strerror(errno);
    return false;
  }
  for (;;) {
    ssize_t n = read(from, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0) {
      error = std::string("-: cannot read the output back: ") + std::strerror(errno);
      return false;
    }
    for (const char* p = buf.data(); n > 0;) {
      // A pipe may take fewer bytes than offered, so p and n move on by what was written, and the
      // loop ends when the block is out.
      const ssize_t w = write(STDOUT_FILENO, p, static_cast<size_t>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = std::string("-: cannot write to standard output: ") + std::strerror(errno);
        return false;
      }
      p += w;
      n -= w;
    }
  }
}

}  // namespace

bool write_standard_output(const std::function<bool(const std::string&, std::string&)>& write,
                           std::string& error) {
  const int fd = memfd_create("lumora-stdout", MFD_CLOEXEC);
  if (fd < 0) {
    error = std::string("-: cannot hold the output: ") + std::strerror(errno);
    return false;
  }
  bool ok = write("/proc/self/fd/" + std::to_string(fd), error);
  const Lumora::io::write_hooks& hooks = Lumora::io::installed_write_hooks();
  // This is the last point where a stop still leaves the pipe empty, because copy_out does not
  // look for one.
  if (ok && hooks.stop_requested && hooks.stop_requested()) {
    error = "interrupted: not written";
    ok = false;
  }
  ok = ok && copy_out(fd, error);
  close(fd);
  return ok;
}

}  // namespace lumora_tool
