/*
 * Picks the reader or writer for an image file and puts finished output in place. Reading goes by
 * content: sniff() classifies the first bytes, then read_image or read_grey_samples passes the
 * path to a format's reader or refuses it. Writing goes by extension, into a temporary name
 * carrying the process id, which move_into_place then renames over the target. That id also lets
 * remove_stale_temporaries tell leftovers of dead processes from files still being written.
 */
#include "io/image_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "io/write_hooks.h"

namespace Lumora::io {

std::string extension_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name: "out.v2/frame" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Staying in the target's folder keeps the later rename within one file system.
// remove_stale_temporaries parses this name, so the two must change together.
std::string temporary_path(const std::string& path) {
  return path + ".part" + std::to_string(getpid());
}

bool move_into_place(const std::string& tmp, const std::string& path, std::string& error) {
  const write_hooks& hooks = installed_write_hooks();
  // Asked before the rename, so a stop leaves an existing target as it was.
  if (hooks.stop_requested && hooks.stop_requested()) {
    std::remove(tmp.c_str());
    error = "interrupted: not written";
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  // Saved first because std::remove may overwrite errno.
  const int why = errno;
  std::remove(tmp.c_str());
  error = std::string("cannot move the finished file into place: ") + std::strerror(why);
  return false;
}

std::string unreadable_reason(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open for reading: ") + std::strerror(errno);
  struct stat st {};
  // Opening a folder read-only succeeds on POSIX systems, so only the file type reveals it.
  const bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  close(fd);
  return dir ? "is a folder, not a file" : "";
}

void remove_stale_temporaries(const std::vector<std::string>& outputs) {
  namespace fs = std::filesystem;
  // Grouped by folder so that each folder is listed once, however many outputs it holds.
  std::map<fs::path, std::set<std::string>> names;  // folder -> output names in it
  for (const std::string& out : outputs) {
    const fs::path p(out);
    names[p.parent_path()].insert(p.filename().string());
  }
  for (const auto& [dir, wanted] : names) {
    std::error_code ec;
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const size_t part = name.rfind(".part");
      // The last ".part" splits the name: "a.png.part123" gives "a.png", which must be one of the
      // outputs, and "123".
      if (part == std::string::npos || !wanted.count(name.substr(0, part))) continue;
      const std::string digits = name.substr(part + 5);
      // Nine digits at most keep the number within a 32-bit pid_t and stol from throwing.
      if (digits.empty() || digits.size() > 9 ||
          digits.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const pid_t pid = static_cast<pid_t>(std::stol(digits));
      // Signal 0 delivers nothing and only tests whether the process exists. Other errors, such as
      // EPERM for another user's process, mean it does, so the file stays.
      if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) fs::remove(it->path(), ec);
    }
  }
}

bool known_output_extension(const std::string& path) {
  const std::string ext = extension_of(path);
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "pgm" || ext == "ppm";
}

namespace {

// PGM and PPM are kept apart because read_grey_samples takes only the first; read_image treats
// them alike.
enum class file_kind { png, jpeg, pgm, ppm, other };

// The format the file's first bytes name; false with the reason when it
// cannot be read.
bool sniff(const std::string& path, file_kind& kind, read_result& why) {
  if (std::string reason = unreadable_reason(path); !reason.empty()) {
    why = {false, false, reason};
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = {false, false, "cannot open for reading"};
    return false;
  }
  unsigned char magic[8] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof magic);
  // A file shorter than 8 bytes fails the read, yet gcount still tells how many bytes each test
  // below may rely on. An empty file ends as other, with sniff returning true.
  const std::streamsize got = in.gcount();
  static const unsigned char png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  kind = file_kind::other;
  if (got == 8 && std::equal(magic, magic + 8, png_sig))
    kind = file_kind::png;
  else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
    kind = file_kind::jpeg;
  else if (got >= 2 && magic[0] == 'P' && (magic[1] == '2' || magic[1] == '5'))
    kind = file_kind::pgm;
  else if (got >= 2 && magic[0] == 'P' && (magic[1] == '3' || magic[1] == '6'))
    kind = file_kind::ppm;
  return true;
}

}  // namespace

read_result read_image(const std::string& path, image& img) {
  file_kind kind;
  read_result why;
  if (!sniff(path, kind, why)) return why;
  switch (kind) {
    case file_kind::png: return read_png(path, img);
    case file_kind::jpeg: return read_jpeg(path, img);
    case file_kind::pgm:
    case file_kind::ppm: return read_pnm(path, img);
    case file_kind::other: break;
  }
  return {false, false, "not a PNG, JPEG, PGM or PPM file"};
}

read_result read_grey_samples(const std::string& path, grey_samples& out) {
  file_kind kind;
  read_result why;
  if (!sniff(path, kind, why)) return why;
  switch (kind) {
    case file_kind::png: return read_png_grey_samples(path, out);
    case file_kind::pgm: return read_pgm_grey_samples(path, out);
    case file_kind::ppm: return {false, false, "a PPM file holds RGB samples, not one grey plane"};
    case file_kind::jpeg:
      return {false, false, "a JPEG file holds 8-bit lossy samples, not a raw grey plane"};
    case file_kind::other: break;
  }
  return {false, false, "not a PNG or PGM file"};
}

bool write_image_as(const std::string& path, const std::string& ext, const image& img,
                    std::string& error, const write_options& opts) {
  // Checked before any writer runs, so a refused channel count creates no file.
  if (ext == "pgm" && img.channels != 1) {
    error = "a .pgm file holds grey images only; use .ppm or .png";
    return false;
  }
  if (ext == "ppm" && img.channels != 3) {
    error = "a .ppm file holds RGB images only; use .pgm or .png";
    return false;
  }
  // The dot is put back because extension_of looks for one.
  if (!known_output_extension("." + ext)) {
    error = "unknown output format (use .png, .jpg, .pgm or .ppm)";
    return false;
  }
  if (ext == "png") return write_png(path, img, error);
  if (ext == "jpg" || ext == "jpeg") return write_jpeg(path, img, opts, error);
  // Only pgm and ppm are left here, with matching channels.
  return write_pnm(path, img, error);
}

bool write_image(const std::string& path, const image& img, std::string& error,
                 const write_options& opts) {
  const std::string tmp = temporary_path(path);
  // The extension comes from path, since the temporary name ends in ".part" and the process id.
  if (!write_image_as(tmp, extension_of(path), img, error, opts)) {
    std::remove(tmp.c_str());
    return false;
  }
  return move_into_place(tmp, path, error);
}

bool write_file_in_place(const std::string& path, const std::function<void(std::ostream&)>& write,
                         std::string& error) {
  const std::string tmp = temporary_path(path);
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (f) write(f);
    // Flushing pushes buffered bytes out so that a late failure, such as a full disk, shows in the
    // test below. A failed open lands there too, with write never called.
    f.flush();
    if (!f) {
      std::remove(tmp.c_str());
      error = "write failed";
      return false;
    }
  }
  // The block above has closed the stream by now, so the renamed file is complete.
  return move_into_place(tmp, path, error);
}

}  // namespace Lumora::io
