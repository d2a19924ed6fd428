#pragma once

// NumPy .npy files (format 1.0, little-endian, C order), written through
// a temporary file beside the target, renamed into place once
// complete, so a reader sees the whole array or no file.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <lumora/io/write_hooks.h>

namespace Lumora::io {

// An element type: numpy's type string and the element's size in bytes.
struct npy_type {
  const char* descr;
  size_t item_size;
};
inline constexpr npy_type npy_u8{"|u1", 1};
inline constexpr npy_type npy_i8{"|i1", 1};
inline constexpr npy_type npy_f16{"<f2", 2};
inline constexpr npy_type npy_f32{"<f4", 4};

// The file's header: magic, version 1.0, the dictionary padded with spaces
// to a multiple of 64 bytes and ended by a newline.
std::string npy_header(const npy_type& type, const std::vector<size_t>& shape);

// An .npy file written slot by slot: slot i is the i-th sub-array along the
// first axis, written from any thread in any order. Nothing appears at the
// path before commit; an uncommitted writer removes its temporary file.
class npy_writer {
 public:
  npy_writer() = default;
  npy_writer(const npy_writer&) = delete;
  npy_writer& operator=(const npy_writer&) = delete;
  ~npy_writer();

  // False with the reason when the file cannot be created or the shape is empty.
  [[nodiscard]] bool open(const std::string& path, const npy_type& type,
                          const std::vector<size_t>& shape, std::string& error);
  size_t slot_bytes() const { return m_slot_bytes; }
  // Writes slot_bytes() bytes as slot `index` (below shape[0]).
  [[nodiscard]] bool write_slot(size_t index, const void* data, std::string& error);
  [[nodiscard]] bool commit(std::string& error);

 private:
  void discard();

  int m_fd = -1;
  std::string m_path;
  std::string m_tmp;
  std::unique_ptr<watched_temporary> m_on_interrupt;  // removes m_tmp on Ctrl-C
  size_t m_header_bytes = 0;
  size_t m_slot_bytes = 0;
  size_t m_slots = 0;
};

// The whole array at once: `data` holds the product of `shape` elements.
[[nodiscard]] bool write_npy(const std::string& path, const npy_type& type,
                             const std::vector<size_t>& shape, const void* data,
                             std::string& error);

}  // namespace Lumora::io
