#pragma once

// Result arrays: ordinary numpy arrays that own their memory, whose data
// starts on a 128-byte boundary so the library can write into them directly
// and a later call can read them in place.

#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "utils/vector/vector_size.h"

namespace lumora_py {

using zeb_scaler::NVEC;
using zeb_scaler::round_up_to_mulNVEC;

// Imports numpy's C interface; called once when the module loads.
void init_aligned_arrays();

// A fresh C-contiguous uint8 array of that shape, 128-byte aligned; and one
// of any dtype.
pybind11::array_t<uint8_t> new_aligned_array(const std::vector<pybind11::ssize_t>& shape);
pybind11::array new_aligned_array(const pybind11::dtype& dtype,
                                  const std::vector<pybind11::ssize_t>& shape);

inline bool vector_aligned(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & (NVEC - 1)) == 0;
}

}  // namespace lumora_py
