/*
 * Reduces a numpy array to a pointer, sizes and byte strides, and settles how its pixels can reach
 * the library. describe_image comes first, since the other functions rely on its uint8 and size
 * checks. readable_in_place and packed_rgb_rows only inspect the layout, one for separate planes
 * and one for interleaved RGB. copy_to_planes handles the remaining layouts, writing to memory the
 * caller has already sized, for example with reserve.
 */
#include "image_array.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "aligned_array.h"
#include "post_proc/rgb_planar/rgb_planar_post_proc.h"
#include "status_text.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

// The array whose memory a view lives in; a view's base chain ends there.
py::array memory_owner(const py::array& a) {
  py::array owner = a;
  // The walk also ends at an array whose base is not an array, such as one over a bytes object,
  // which then stands for the owner.
  while (!owner.owndata() && py::isinstance<py::array>(owner.base()))
    owner = py::reinterpret_borrow<py::array>(owner.base());
  return owner;
}

bool inside_owner(const image_array& img, const uint8_t* begin, const uint8_t* end) {
  const py::array owner = memory_owner(img.array);
  // Only in a C-contiguous owner do nbytes() bytes from data() form one gapless block, as the
  // bounds test below needs.
  if (!(owner.flags() & py::array::c_style)) return false;
  const auto* first = static_cast<const uint8_t*>(owner.data());
  return begin >= first && end <= first + owner.nbytes();
}

void copy_row(const image_array& img, int k, int r, uint8_t* dst) {
  const uint8_t* src = img.plane(k) + r * img.row_stride;
  const py::ssize_t step = img.col_stride;
  if (step == 1) {
    std::memcpy(dst, src, static_cast<size_t>(img.width));
  } else if (step == 3) {
    for (int x = 0; x < img.width; ++x) dst[x] = src[3 * x];
  } else {
    // The step is signed, so a mirrored view works too; four interleaved channels give step 4 and
    // read src[0], src[4], src[8].
    for (int x = 0; x < img.width; ++x) dst[x] = src[x * step];
  }
}

}  // namespace

image_array describe_image(py::handle obj, int min_channels, int max_channels, const char* what) {
  if (!py::isinstance<py::array>(obj))
    throw py::type_error(std::string(what) + " must be a numpy array of uint8, got " +
                         std::string(py::str(py::type::handle_of(obj).attr("__name__"))));
  image_array img;
  img.array = py::reinterpret_borrow<py::array>(obj);
  const py::dtype dt = img.array.dtype();
  // Both tests matter: bool is one byte wide but of kind 'b', and uint16 is of kind 'u' but two
  // bytes wide.
  if (dt.kind() != 'u' || dt.itemsize() != 1)
    throw py::type_error(std::string(what) + " must be uint8, got " +
                         std::string(py::str(dt.attr("name"))));
  const py::ssize_t nd = img.array.ndim();
  if (nd != 2 && nd != 3)
    throw py::value_error(std::string(what) +
                          " must have 2 or 3 dimensions, (H, W) or (H, W, C); got " +
                          std::to_string(nd));
  const py::ssize_t h = img.array.shape(0);
  const py::ssize_t w = img.array.shape(1);
  const py::ssize_t c = nd == 3 ? img.array.shape(2) : 1;
  if (c < min_channels || c > max_channels) {
    const std::string wanted =
        min_channels == max_channels
            ? std::to_string(min_channels)
            : std::to_string(min_channels) + " to " + std::to_string(max_channels);
    throw py::value_error(std::string(what) + " must have " + wanted + " channels, got " +
                          std::to_string(c));
  }
  // No range here: the smallest size each call takes is the scaler's to say.
  const auto dims = [&] { return std::to_string(w) + "x" + std::to_string(h); };
  if (h < 1 || w < 1) throw py::value_error(std::string(what) + " is empty (" + dims() + ")");
  if (h > 65535 || w > 65535)
    throw py::value_error(std::string(what) + " of " + dims() + " is larger than 65535 per side");
  img.height = static_cast<int>(h);
  img.width = static_cast<int>(w);
  img.channels = static_cast<int>(c);
  img.data = static_cast<const uint8_t*>(img.array.data());
  img.row_stride = img.array.strides(0);
  img.col_stride = img.array.strides(1);
  img.chan_stride = nd == 3 ? img.array.strides(2) : 0;
  return img;
}

bool readable_in_place(const image_array& img, size_t plane_bytes_multiple) {
  // A row of one pixel never steps to a second, so its column stride is irrelevant.
  if (img.col_stride != 1 && img.width > 1) return false;
  if (img.row_stride <= 0 || img.row_stride % NVEC != 0) return false;
  const auto pitch = static_cast<size_t>(img.row_stride);
  if (pitch < round_up_to_mulNVEC(static_cast<size_t>(img.width))) return false;
  if (img.channels > 1) {
    if (img.chan_stride <= 0 || img.chan_stride % NVEC != 0) return false;
    // With pitch 256 and a multiple of 2, planes must lie a multiple of 512 bytes apart. Zero is
    // tested first because it would make the divisor zero.
    if (plane_bytes_multiple != 0 &&
        static_cast<size_t>(img.chan_stride) % (pitch * plane_bytes_multiple) != 0)
      return false;
    if (static_cast<size_t>(img.chan_stride) < pitch * static_cast<size_t>(img.height))
      return false;
  }
  if (!vector_aligned(img.data)) return false;
  // The last row counts up to its rounded width, not the full pitch: 3 planes 2560 bytes apart,
  // width 100, height 10 and pitch 256 give 5120 + 2304 + 128 = 7552 bytes.
  const uint8_t* end = img.plane(img.channels - 1) + (img.height - 1) * img.row_stride +
                       round_up_to_mulNVEC(static_cast<size_t>(img.width));
  return inside_owner(img, img.data, end);
}

bool packed_rgb_rows(const image_array& img, uint32_t& stride_pixels) {
  if (img.channels != 3 || img.chan_stride != 1 || img.col_stride != 3) return false;
  if (img.row_stride <= 0 || img.row_stride % 3 != 0 || img.row_stride > INT_MAX) return false;
  if (img.row_stride < 3 * static_cast<py::ssize_t>(img.width)) return false;
  // A 640-pixel crop of 1920-pixel rows has a row stride of 5760 bytes, so this gives 1920; a
  // refused image leaves stride_pixels untouched.
  stride_pixels = static_cast<uint32_t>(img.row_stride / 3);
  return true;
}

namespace {

// Interleaved R, G, B rows through the library's split kernel.
void split_rgb_rows(const image_array& img, uint8_t* dst, size_t pitch, size_t lines) {
  const Lumora::frame_params_t planes{
      {static_cast<uint32_t>(img.width), static_cast<uint32_t>(img.height)},
      static_cast<uint32_t>(pitch),
      static_cast<uint32_t>(lines),
      Lumora::LUMORA_FORMAT_RGB8_PLANAR};
  const int r = Lumora::rgb_packed_to_rgb_planar(
      img.width, img.height, static_cast<int>(img.row_stride), static_cast<int>(pitch), img.data,
      Lumora::RgbPlanarPtrs(dst, planes));
  // A standard exception needs no Python call to throw while the GIL is released; pybind11 turns
  // it into ValueError at the binding.
  if (r != 0)
    throw std::invalid_argument(
        std::string("the RGB rows could not be split into planes: ") +
        Lumora::plane_status_text(Lumora::plane_op::rgb_packed_to_rgb_planar, r));
}

}  // namespace

void copy_to_planes(const image_array& img, int planes, uint8_t* dst, size_t pitch, size_t lines) {
  if (planes == 3 && img.channels == 3 && img.col_stride == 3 && img.chan_stride == 1 &&
      img.row_stride >= 3 * img.width)
    return split_rgb_rows(img, dst, pitch, lines);
  const size_t w = static_cast<size_t>(img.width);
  for (int k = 0; k < planes; ++k) {
    // Missing channels repeat the last one: grey fills three planes from channel 0, and two
    // channels give 0, 1, 1.
    const int from = k < img.channels ? k : img.channels - 1;
    for (int r = 0; r < img.height; ++r) {
      uint8_t* row = dst + (static_cast<size_t>(k) * lines + static_cast<size_t>(r)) * pitch;
      copy_row(img, from, r, row);
      // The pitch must be at least w, or this unsigned difference would wrap to a huge length.
      std::memset(row + w, 0, pitch - w);
    }
  }
}

// A buffer that is already large enough is kept, so it never shrinks here; resize reports success
// as 0.
bool reserve(AlignedBuffer<unsigned char>& buf, size_t size) {
  return buf.size() >= size || buf.resize(size, NVEC) == 0;
}

}  // namespace lumora_py
