# The common part of the cross-build toolchain files: Debian's
# g++-<triple> cross compiler, the target's libraries and headers from
# /usr/<triple> and from Debian's multiarch packages (libpng-dev:arm64 puts
# its library in /usr/lib/<triple>, its headers in /usr/include), and the
# test programs run under qemu-user (qemu-<processor>) with the target's C
# and C++ runtimes from /usr/<triple>. The including file sets
# CMAKE_SYSTEM_PROCESSOR and LUMORA_TARGET_TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LUMORA_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LUMORA_TARGET_TRIPLE}-g++)
# The root / reaches the multiarch packages; CMake's library architecture (the
# triple, from the compiler) keeps the build machine's own libraries out.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMORA_TARGET_TRIPLE} /)
# The C runtime comes first from /usr/<triple> (LD_LIBRARY_PATH=/lib is read
# below that prefix): the loader there and a multiarch libc6:arm64 of another
# release, found through the build machine's loader cache, hang threads.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${LUMORA_TARGET_TRIPLE}
    -E LD_LIBRARY_PATH=/lib)

# pkg-config reads only the target's .pc files (multiarch), never the build
# machine's, whose flags name its own headers.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LUMORA_TARGET_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# Programs from the build machine, libraries, headers and packages only from
# the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
