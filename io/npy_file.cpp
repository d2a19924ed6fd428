/*
 * Writes arrays as .npy files by way of a temporary file. Opening a writer creates the temporary,
 * writes the header and fixes the slot size; each slot then goes to an offset computed from its
 * index, so the order of writes does not matter. Committing closes the file and moves it to its
 * final path. A writer that is destroyed or reopened before that removes its temporary. The
 * whole-array function drives the same sequence over one block of memory.
 */
#include "io/npy_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "io/image_file.h"

namespace Lumora::io {

// The element types say little-endian; the samples are written as they lie in memory.
static_assert(std::endian::native == std::endian::little,
              "the .npy writer needs a little-endian host");

std::string npy_header(const npy_type& type, const std::vector<size_t>& shape) {
  std::string dict =
      std::string("{'descr': '") + type.descr + "', 'fortran_order': False, 'shape': (";
  for (size_t i = 0; i < shape.size(); ++i) dict += (i ? ", " : "") + std::to_string(shape[i]);
  // A Python tuple of one element needs its comma: (5,) but (2, 3).
  dict += shape.size() == 1 ? ",), }" : "), }";
  // Magic (6), version (2) and length (2), then the dictionary up to a
  // multiple of 64 bytes, its last byte a newline.
  const size_t preamble = 10;
  // The 1 is the newline. For npy_u8 and shape {2, 3} the dictionary has 59 characters: 10 + 59 +
  // 1 = 70 rounds up to 128, so 58 spaces follow and the stored length is 118.
  const size_t total = (preamble + dict.size() + 1 + 63) / 64 * 64;
  dict.append(total - preamble - dict.size() - 1, ' ');
  dict += '\n';
  const auto len = static_cast<uint16_t>(dict.size());
  // The explicit 8 keeps the zero byte of the version, where a plain C string would end. The
  // length follows low byte first.
  std::string header("\x93NUMPY\x01\x00", 8);
  header += static_cast<char>(len & 0xff);
  header += static_cast<char>(len >> 8);
  return header + dict;
}

namespace {

// pwrite takes its own offset and leaves the file position alone, so calls for different ranges do
// not disturb each other. A partial write continues where it stopped; a return of 0 counts as
// failure, or the loop could spin forever.
bool write_all_at(int fd, const uint8_t* data, size_t size, size_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

npy_writer::~npy_writer() { discard(); }

// A negative m_fd means nothing is open, so repeated calls do nothing. The interrupt watch is
// dropped last, so that it still covers the file until it is removed.
void npy_writer::discard() {
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
  std::remove(m_tmp.c_str());
  m_on_interrupt.reset();
}

bool npy_writer::open(const std::string& path, const npy_type& type,
                      const std::vector<size_t>& shape, std::string& error) {
  discard();
  if (shape.empty()) {
    error = "an array needs at least one axis";
    return false;
  }
  // The bytes of one slot: the item size times every axis but the first. For npy_f32 and shape
  // {10, 3, 4} that is 4 * 3 * 4 = 48, with 10 slots. Dividing first catches an overflow before it
  // happens; a zero axis is exempt because it cannot be a divisor.
  size_t slot = type.item_size;
  for (size_t i = 1; i < shape.size(); ++i) {
    if (shape[i] != 0 && slot > std::numeric_limits<size_t>::max() / shape[i]) {
      error = "the array is too large";
      return false;
    }
    slot *= shape[i];
  }
  m_path = path;
  m_tmp = temporary_path(path);
  // Set up before the file exists, so no interrupt can fall between its creation and the watch.
  m_on_interrupt = std::make_unique<watched_temporary>(m_tmp);
  m_fd = ::open(m_tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (m_fd < 0) {
    error = std::string("cannot create the file: ") + std::strerror(errno);
    return false;
  }
  const std::string header = npy_header(type, shape);
  m_header_bytes = header.size();
  m_slot_bytes = slot;
  m_slots = shape[0];
  if (!write_all_at(m_fd, reinterpret_cast<const uint8_t*>(header.data()), header.size(), 0)) {
    error = std::string("write failed: ") + std::strerror(errno);
    discard();
    return false;
  }
  return true;
}

bool npy_writer::write_slot(size_t index, const void* data, std::string& error) {
  // Also refuses writes before open and after commit, when m_fd is -1.
  if (m_fd < 0 || index >= m_slots) {
    error = "no such slot in the array";
    return false;
  }
  if (!write_all_at(m_fd, static_cast<const uint8_t*>(data), m_slot_bytes,
                    m_header_bytes + index * m_slot_bytes)) {
    error = std::string("write failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool npy_writer::commit(std::string& error) {
  if (m_fd < 0) {
    error = "no file is open";
    return false;
  }
  // A full disk can still surface at close.
  const bool closed = close(m_fd) == 0;
  // Cleared even when close fails, so the destructor does not close the descriptor again.
  m_fd = -1;
  if (!closed) {
    error = std::string("write failed: ") + std::strerror(errno);
    std::remove(m_tmp.c_str());
    m_on_interrupt.reset();
    return false;
  }
  const bool moved = move_into_place(m_tmp, m_path, error);
  m_on_interrupt.reset();  // only now: an interrupt before the rename removes the file
  return moved;
}

bool write_npy(const std::string& path, const npy_type& type, const std::vector<size_t>& shape,
               const void* data, std::string& error) {
  // An early return leaves w uncommitted, and its destructor removes the temporary.
  npy_writer w;
  if (!w.open(path, type, shape, error)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < shape[0]; ++i)
    if (!w.write_slot(i, bytes + i * w.slot_bytes(), error)) return false;
  return w.commit(error);
}

}  // namespace Lumora::io
