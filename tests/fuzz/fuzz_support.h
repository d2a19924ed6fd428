#pragma once

// Shared pieces of the fuzz targets: a reader that takes fields from the
// front of the input (so seeds can be written by hand), memory whose
// documented footprint ends at an inaccessible page with canary bytes
// everywhere else, a check that aborts with a message, and scratch files
// for the readers of files.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace lumora_fuzz {

constexpr uint8_t CANARY = 0xA5;

// Where failed checks are reported: standard error, unless a target
// captures that while its library runs.
inline FILE*& report_file() {
  static FILE* file = stderr;
  return file;
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(report_file(), "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(report_file());
  std::abort();
}

[[noreturn]] inline void fail_eq(const char* what, long long a, long long b, const char* file,
                                 int line) {
  std::fprintf(report_file(), "%s:%d: check failed: %s (%lld vs %lld)\n", file, line, what, a, b);
  std::fflush(report_file());
  std::abort();
}

#define FUZZ_CHECK_EQ(a, b)                                                     \
  ((a) == (b) ? (void)0                                                         \
              : ::lumora_fuzz::fail_eq(#a " == " #b, static_cast<long long>(a), \
                                       static_cast<long long>(b), __FILE__, __LINE__))

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::lumora_fuzz::fail(#cond, __FILE__, __LINE__))

// Little-endian fields from the front of the input; zeros once it runs out.
class input_reader {
 public:
  input_reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  uint8_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  float f32() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  bool flag() { return u8() & 1; }
  // The bytes not consumed yet.
  const uint8_t* rest() const { return m_data + m_pos; }
  size_t rest_size() const { return m_size - m_pos; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

inline size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

inline size_t round_up(size_t x, size_t to) { return (x + to - 1) / to * to; }

// `size` bytes at an address that is `misalign` past a multiple of 128,
// placed as late as possible before an inaccessible page (flush with it when
// size + misalign is a multiple of 128), with an inaccessible page before.
// Every other byte of the accessible pages is a canary.
class guarded_block {
 public:
  explicit guarded_block(size_t size, size_t misalign = 0) : m_size(size) {
    const size_t page = page_size();
    const size_t body = round_up(size + misalign + 128, page);
    m_map_size = body + 2 * page;
    void* p = mmap(nullptr, m_map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    m_map = static_cast<uint8_t*>(p);
    mprotect(m_map, page, PROT_NONE);
    mprotect(m_map + page + body, page, PROT_NONE);
    m_body = m_map + page;
    m_body_size = body;
    std::memset(m_body, CANARY, body);
    const uintptr_t end = reinterpret_cast<uintptr_t>(m_body + body);
    const uintptr_t start = ((end - size - misalign) & ~uintptr_t{127}) + misalign;
    m_data = reinterpret_cast<uint8_t*>(start);
  }
  guarded_block(const guarded_block&) = delete;
  guarded_block& operator=(const guarded_block&) = delete;
  ~guarded_block() { munmap(m_map, m_map_size); }

  uint8_t* data() { return m_data; }
  size_t size() const { return m_size; }

  // True when nothing outside [data(), data() + size()) was written.
  bool outside_intact() const {
    for (const uint8_t* q = m_body; q < m_data; ++q)
      if (*q != CANARY) return false;
    for (const uint8_t* q = m_data + m_size; q < m_body + m_body_size; ++q)
      if (*q != CANARY) return false;
    return true;
  }

 private:
  size_t m_size;
  size_t m_map_size = 0;
  size_t m_body_size = 0;
  uint8_t* m_map = nullptr;
  uint8_t* m_body = nullptr;
  uint8_t* m_data = nullptr;
};

// An output plane of `rows` rows `pitch` bytes apart (pitch a multiple of
// 128), 128-aligned, with a canary row above and below, the whole ending at
// an inaccessible page. Only the first `width` bytes of each row may change.
class canary_plane {
 public:
  canary_plane(int rows, size_t pitch)
      : m_rows(rows), m_pitch(pitch), m_block((static_cast<size_t>(rows) + 2) * pitch) {}

  uint8_t* data() { return m_block.data() + m_pitch; }
  uint8_t* row(int r) { return data() + static_cast<size_t>(r) * m_pitch; }
  size_t pitch() const { return m_pitch; }

  bool only_rows_written(int width) const {
    if (!m_block.outside_intact()) return false;
    const uint8_t* b = const_cast<guarded_block&>(m_block).data();
    for (int r = -1; r <= m_rows; ++r) {
      const bool inside = r >= 0 && r < m_rows;
      const uint8_t* row_p = b + static_cast<size_t>(r + 1) * m_pitch;
      for (size_t x = inside ? static_cast<size_t>(width) : 0; x < m_pitch; ++x)
        if (row_p[x] != CANARY) return false;
    }
    return true;
  }

  bool untouched() const { return only_rows_written(0); }

 private:
  int m_rows;
  size_t m_pitch;
  guarded_block m_block;
};

// Scratch files, one per name and process, rewritten for every input (the
// decoders read files), removed when the process ends.
inline std::string scratch_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  static std::vector<std::string> made;
  const std::string path =
      std::string(dir ? dir : "/tmp") + "/lumora_fuzz_" + name + "_" + std::to_string(getpid());
  if (std::find(made.begin(), made.end(), path) == made.end()) {
    made.push_back(path);
    if (made.size() == 1)
      std::atexit([] {
        for (const std::string& p : made) std::remove(p.c_str());
      });
  }
  return path;
}

inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

}  // namespace lumora_fuzz
