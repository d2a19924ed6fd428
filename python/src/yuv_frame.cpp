/*
 * Turns a tuple or list of numpy planes into a 4:2:0 frame record. describe_yuv picks the layout
 * from the number of arrays and checks the chroma shapes against Y. yuv_frame_of then builds the
 * record, taking padded storage from yuv_frame_alloc and redirecting each plane that can be read
 * where it is. Checking and allocation share the same size helpers, so both round odd sizes up
 * alike.
 */
#include "yuv_frame.h"

#include <string>

#include "aligned_array.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

std::string shape_text(const image_array& a) {
  return "(" + std::to_string(a.height) + ", " + std::to_string(a.width) + ")";
}

// yuv_frame_alloc uses this for the total and for the strides; the two must agree, or the last
// plane would run past the storage.
size_t plane_pitch(Lumora::yuv420_layout_t layout, int width, int k) {
  return round_up_vector(static_cast<size_t>(yuv_row_bytes(layout, width, k)));
}

}  // namespace

int yuv_plane_count(Lumora::yuv420_layout_t layout) {
  return layout == Lumora::LUMORA_YUV420_NV12 ? 2 : 3;
}

// Odd widths round up: width 5 has 3 chroma samples, so 3 bytes per I420 row and 6 per NV12 row.
int yuv_row_bytes(Lumora::yuv420_layout_t layout, int width, int k) {
  if (k == 0) return width;
  const int chroma = (width + 1) / 2;
  return layout == Lumora::LUMORA_YUV420_NV12 ? 2 * chroma : chroma;
}

int yuv_rows(int height, int k) { return k == 0 ? height : (height + 1) / 2; }

yuv_planes describe_yuv(py::handle obj) {
  if (!py::isinstance<py::tuple>(obj) && !py::isinstance<py::list>(obj))
    throw py::type_error("planes must be (Y, UV) for NV12 or (Y, U, V) for I420");
  const py::sequence seq = py::reinterpret_borrow<py::sequence>(obj);
  if (seq.size() != 2 && seq.size() != 3)
    throw py::value_error("planes must be (Y, UV) for NV12 or (Y, U, V) for I420, got " +
                          std::to_string(seq.size()) + " arrays");
  yuv_planes p;
  p.layout = seq.size() == 2 ? Lumora::LUMORA_YUV420_NV12 : Lumora::LUMORA_YUV420_I420;
  // Indexed by the layout's enum value, so NV12 must be 0 and I420 1 for the names to match.
  static const char* const names[2][3] = {{"Y", "UV", ""}, {"Y", "U", "V"}};
  for (size_t k = 0; k < seq.size(); ++k) {
    const char* name = names[p.layout][k];
    image_array a = describe_image(seq[k], 1, 1, name);
    if (a.array.ndim() != 2) throw py::value_error(std::string(name) + " must be a 2-D plane");
    p.planes.push_back(a);
  }
  p.width = p.planes[0].width;
  p.height = p.planes[0].height;
  for (size_t k = 1; k < p.planes.size(); ++k) {
    const int rows = yuv_rows(p.height, static_cast<int>(k));
    const int bytes = yuv_row_bytes(p.layout, p.width, static_cast<int>(k));
    // The width of a chroma array counts bytes here: a (5, 5) Y needs a (3, 6) UV, or U and V of
    // (3, 3) each.
    if (p.planes[k].height != rows || p.planes[k].width != bytes)
      throw py::value_error(std::string(names[p.layout][k]) + " of a " + shape_text(p.planes[0]) +
                            " Y plane must be (" + std::to_string(rows) + ", " +
                            std::to_string(bytes) + "), got " + shape_text(p.planes[k]));
  }
  return p;
}

bool yuv_frame_alloc(Lumora::yuv420_layout_t layout, int width, int height,
                     AlignedBuffer<unsigned char>& storage, Lumora::yuv420_frame_t& frame) {
  const int n = yuv_plane_count(layout);
  size_t total = 0;
  for (int k = 0; k < n; ++k) total += plane_pitch(layout, width, k) * yuv_rows(height, k);
  // On failure the caller's frame is left as it was.
  if (!reserve(storage, total)) return false;
  frame = {{static_cast<uint32_t>(width), static_cast<uint32_t>(height)}, layout, {}, {}};
  uint8_t* at = storage.get();
  for (int k = 0; k < n; ++k) {
    // Each plane begins where the padded rows of the previous one end. With a pitch of 128, a 6x4
    // I420 frame takes 1024 bytes, its planes at 0, 512 and 768.
    frame.planes[k] = at;
    frame.strides[k] = static_cast<uint32_t>(plane_pitch(layout, width, k));
    at += frame.strides[k] * static_cast<size_t>(yuv_rows(height, k));
  }
  return true;
}

bool yuv_frame_of(const yuv_planes& p, AlignedBuffer<unsigned char>& storage,
                  Lumora::yuv420_frame_t& frame) {
  // Reserves room for every plane, even those that end up read in place, so each copy below
  // already has its slot.
  if (!yuv_frame_alloc(p.layout, p.width, p.height, storage, frame)) return false;
  for (size_t k = 0; k < p.planes.size(); ++k) {
    const image_array& a = p.planes[k];
    if (readable_in_place(a, 0)) {
      // Chosen per plane, so one record can mix borrowed and copied planes. A borrowed one points
      // into the numpy array, which must outlive the record, and its slot in storage goes unused.
      frame.planes[k] = const_cast<uint8_t*>(a.data);
      frame.strides[k] = static_cast<uint32_t>(a.row_stride);
    } else {
      copy_to_planes(a, 1, frame.planes[k], frame.strides[k], static_cast<size_t>(a.height));
    }
  }
  return true;
}

}  // namespace lumora_py
