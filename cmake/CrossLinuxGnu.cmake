# The common part of the cross-build toolchain files: Debian's
# g++-<triple> cross compiler, the target's libraries and headers from
# /usr/<triple>, and the test programs run under qemu-user (qemu-<processor>)
# with the target's C and C++ runtimes from there. The including file sets
# CMAKE_SYSTEM_PROCESSOR and LUMORA_TARGET_TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LUMORA_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LUMORA_TARGET_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LUMORA_TARGET_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${LUMORA_TARGET_TRIPLE})

# Programs from the build machine, libraries, headers and packages only from
# the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
