/*
 * Gives Python the image and lookup table file functions, converting between numpy arrays and the
 * library's own image type. Pixels pass through a native image so that reading and writing image
 * files can run without the GIL, while arrays are created and exceptions raised with it held.
 * Image file failures become OSError with the path in front; refused arguments and lookup tables
 * become ValueError.
 */
#include "files_binding.h"

#include <pybind11/stl.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "aligned_array.h"
#include "image_array.h"
#include "io/batch_names.h"
#include "io/image_file.h"
#include "io/lut_file.h"

namespace py = pybind11;

namespace lumora_py {

namespace {

// Sets a Python error, so it needs the GIL: callers carry the reason out of their unlocked block
// first.
[[noreturn]] void raise_os_error(const std::string& path, const std::string& reason) {
  PyErr_SetString(PyExc_OSError, (path + ": " + reason).c_str());
  throw py::error_already_set();
}

// (array, alpha_dropped): (H, W) for grey files, (H, W, 3) for colour.
std::pair<py::array_t<uint8_t>, bool> read_image(const std::string& path) {
  Lumora::io::image img;
  Lumora::io::read_result rr;
  {
    py::gil_scoped_release unlocked;
    rr = Lumora::io::read_image(path, img);
  }
  if (!rr.ok) raise_os_error(path, rr.error);
  std::vector<py::ssize_t> shape{img.height, img.width};
  // Grey files get no channel axis: 640x480 grey becomes (480, 640), colour (480, 640, 3).
  if (img.channels != 1) shape.push_back(img.channels);
  py::array_t<uint8_t> result = new_aligned_array(shape);
  std::memcpy(result.mutable_data(), img.pixels.data(), img.pixels.size());
  return {std::move(result), rr.alpha_dropped};
}

void write_image(const std::string& path, py::handle arr, int quality, bool subsampling_420) {
  if (!Lumora::io::known_output_extension(path))
    throw py::value_error(path + ": unknown output format (use .png, .jpg, .pgm or .ppm)");
  const image_array a = describe_image(arr, 1, 3, "arr");
  if (a.channels == 2) throw py::value_error("arr must have 1 or 3 channels, got 2");
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // These two formats fix the channel count, so a mismatch is refused before any pixel is copied.
  if ((ext == ".pgm" && a.channels != 1) || (ext == ".ppm" && a.channels != 3))
    throw py::value_error(path + ": a " + ext + " file holds " +
                          (ext == ".pgm" ? "grey images only" : "RGB images only"));
  Lumora::io::image img;
  img.width = a.width;
  img.height = a.height;
  img.channels = a.channels;
  std::string error;
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    // Samples are fetched through the array's strides and stored interleaved without gaps,
    // whatever the source layout. In an RGB image 4 pixels wide, green of row 1, column 2 goes to
    // index (1 * 4 + 2) * 3 + 1 = 19.
    img.pixels.resize(static_cast<size_t>(a.width) * a.height * a.channels);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        for (int k = 0; k < a.channels; ++k)
          img.pixels[(static_cast<size_t>(y) * a.width + x) * a.channels + k] =
              a.plane(k)[y * a.row_stride + x * a.col_stride];
    ok = Lumora::io::write_image(path, img, error, {quality, subsampling_420});
  }
  if (!ok) raise_os_error(path, error);
}

// The tool's --lut file as 256 bytes.
py::bytes read_lut(const std::string& path) {
  Lumora::gamma_correction_params_t lut{};
  std::string error;
  if (!Lumora::io::read_lut_file(path, lut, error)) throw py::value_error(error);
  return py::bytes(reinterpret_cast<const char*>(lut.lut), sizeof lut.lut);
}

}  // namespace

void bind_files(py::module_& m) {
  m.def("read_image", &read_image, py::arg("path"));
  m.def("read_lut", &read_lut, py::arg("path"));
  m.def("write_image", &write_image, py::arg("path"), py::arg("arr"), py::arg("quality"),
        py::arg("subsampling_420"));
  m.def(
      "aligned_zeros",
      [](const std::vector<py::ssize_t>& shape) {
        // The aligned allocator does not clear a plain allocation, so the zeroing has to happen
        // here.
        py::array_t<uint8_t> a = new_aligned_array(shape);
        std::memset(a.mutable_data(), 0, static_cast<size_t>(a.nbytes()));
        return a;
      },
      py::arg("shape"), "A zeroed C-contiguous uint8 array starting on a 128-byte boundary.");
  m.def("batch_output_paths", &Lumora::io::batch_output_paths, py::arg("inputs"),
        py::arg("out_dir"), py::arg("ext"));
}

}  // namespace lumora_py
