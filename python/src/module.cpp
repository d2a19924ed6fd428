// The extension module under the `lumora` package: array handling and calls
// into the library, each made with the GIL released.

#include <pybind11/pybind11.h>

#include "aligned_array.h"
#include "files_binding.h"
#include "lumora_kernels.h"
#include "pipeline_binding.h"
#include "scale_binding.h"

namespace py = pybind11;

PYBIND11_MODULE(_lumora, m) {
  m.doc() = "Bindings of the lumora imaging library; use the lumora package.";
  lumora_py::init_aligned_arrays();
  lumora_py::bind_scale(m);
  lumora_py::bind_pipeline(m);
  lumora_py::bind_files(m);
  m.def("kernel_set_name", [] { return Lumora::avx2_kernels_in_use() ? "avx2" : "portable"; });
}
