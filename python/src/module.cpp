// The extension module under the `lumora` package: array handling and calls
// into the library, each made with the GIL released.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "aligned_array.h"
#include "batch_binding.h"
#include "files_binding.h"
#include "lumora_kernels.h"
#include "pipeline_binding.h"
#include "scale_binding.h"
#include "yuv_binding.h"
#if LUMORA_PY_VIDEO
#include "video_binding.h"
#endif

namespace py = pybind11;

PYBIND11_MODULE(_lumora, m) {
  m.doc() = "Bindings of the lumora imaging library; use the lumora package.";
  m.attr("__version__") = LUMORA_VERSION;
  // Runs before the bindings are registered, so no bound call can come ahead of it; an exception
  // here makes the import fail.
  lumora_py::init_aligned_arrays();
  lumora_py::bind_scale(m);
  lumora_py::bind_pipeline(m);
  lumora_py::bind_batch(m);
  lumora_py::bind_files(m);
  lumora_py::bind_yuv(m);
#if LUMORA_PY_VIDEO
  // Compiled under the same condition as the include of its header, so a build without video has
  // neither the declaration nor the call.
  lumora_py::bind_video(m);
#endif
  m.def("kernel_set_name", &Lumora::kernel_set_name);
  m.def("kernel_sets", [] {
    py::list names;
    for (int i = 0; i < Lumora::kernel_set_count(); ++i)
      names.append(Lumora::kernel_set_name_at(i));
    return names;
  });
  m.def("kernel_set_supported", &Lumora::kernel_set_supported, py::arg("name"));
  m.def(
      "force_kernel_set",
      [](std::optional<std::string> name) {
        // None becomes a null pointer, which stays distinct from an empty string. The characters
        // belong to the local name, so the pointer is valid only during this call.
        return Lumora::force_kernel_set(name ? name->c_str() : nullptr);
      },
      py::arg("name"));
}
