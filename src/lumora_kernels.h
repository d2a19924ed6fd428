#pragma once

// Choice of the vector kernels. The library carries every kernel twice: an
// AVX2 set (x86-64-v3), used where the processor has it, and a portable set
// for any x86-64. Both give the same bytes; the portable set can be forced,
// for instance to compare the two or to rule out a processor fault.

namespace Lumora {

// true: calls that start from now on use the portable kernels; false: back
// to the automatic choice. Setting the environment variable
// LUMORA_FORCE_PORTABLE=1 (read at the first call) forces them as well.
// Safe to call from any thread; a call already running keeps its set.
void force_portable_kernels(bool force);

// True when calls starting now use the AVX2 kernels.
bool avx2_kernels_in_use();

}  // namespace Lumora
