# Cross build for 64-bit RISC-V Linux (Debian's g++-riscv64-linux-gnu), a
# processor without a kernel set of its own: the build carries the portable
# set alone.
#   cmake -S . -B build-riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(LUMORA_TARGET_TRIPLE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/CrossLinuxGnu.cmake)
