#pragma once

// Choice of the vector kernels. The library carries every kernel once per
// kernel set: a portable set for any processor and, where the target
// architecture has them, faster sets ("avx2" on x86-64 with x86-64-v3,
// "avx512" on x86-64 with x86-64-v4 and VBMI, "neon" on aarch64). All sets give the same bytes. A
// call takes the set that is active when it starts: the fastest one the processor runs, unless
// another is forced, for instance to compare them or to rule out a
// processor fault.

namespace Lumora {

// true: calls that start from now on use the portable kernels; false: back
// to the automatic choice. Setting the environment variable
// LUMORA_FORCE_PORTABLE=1 (read at the first call) forces them as well.
// Safe to call from any thread; a call already running keeps its set.
void force_portable_kernels(bool force);

// Calls that start from now on use the named set; nullptr: back to the
// automatic choice. Returns false, and changes nothing, when this build
// lacks the set or this processor cannot run it. The environment variable
// LUMORA_KERNEL_SET=NAME (read at the first call) does the same, unless
// LUMORA_FORCE_PORTABLE is set.
[[nodiscard]] bool force_kernel_set(const char* name);

// Why the set that LUMORA_KERNEL_SET names was not taken: nullptr when the
// variable is unset or empty, when its set is the one chosen, or when
// LUMORA_FORCE_PORTABLE overrides it; otherwise a sentence (the name is
// unknown to this build, names being lower case, or this processor cannot
// run the set). The library logs nothing: front ends tell the user.
const char* kernel_set_environment_refusal();

// The name of the set a call starting now would take: "portable", "avx2",
// "avx512" or "neon".
const char* kernel_set_name();

// True when calls starting now use the AVX2 kernels.
bool avx2_kernels_in_use();

// The sets this build carries, portable first (index 0 to count - 1), and
// whether this processor can run a set of that name.
int kernel_set_count();
const char* kernel_set_name_at(int index);
bool kernel_set_supported(const char* name);

}  // namespace Lumora
