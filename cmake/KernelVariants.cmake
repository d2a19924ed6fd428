# The vector kernels are compiled once per kernel set from the same sources,
# the files named *.simd.cpp: a portable set (the compiler's baseline
# target) and the sets the target architecture has: on x86-64 an AVX2
# (x86-64-v3) and an AVX-512 (x86-64-v4 with VBMI) set, on aarch64 a NEON
# set; other processors build the portable set alone. Each compilation
# places its kernels in its own namespace (utils/kernel_variant.h); the
# library picks one set per call from a processor check made once
# (utils/kernel_select.cpp). All other code is compiled once, for the
# baseline.
file(GLOB_RECURSE LUMORA_KERNEL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.simd.cpp)
# The tensor values are defined operation by operation: nothing may fuse a
# multiply and an add (GCC would on aarch64, Clang within a statement).
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/post_proc/tensor.simd.cpp
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
list(REMOVE_ITEM LUMORA_SOURCES ${LUMORA_KERNEL_SOURCES})

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" lumora_processor)
if(lumora_processor MATCHES "^(x86_64|amd64|x64)$")
  set(LUMORA_ARCH x86_64)
elseif(lumora_processor MATCHES "^(aarch64|arm64)$")
  set(LUMORA_ARCH aarch64)
else()
  set(LUMORA_ARCH other)
endif()

set(LUMORA_KERNEL_SETS)
set(LUMORA_KERNEL_OBJECTS)
set(LUMORA_KERNEL_SET_DEFINITIONS)

# lumora_kernel_set(name [compile options...]): one more set of every kernel.
function(lumora_kernel_set name)
  string(TOUPPER ${name} upper)
  add_library(lumora_kernels_${name} OBJECT ${LUMORA_KERNEL_SOURCES})
  set_target_properties(lumora_kernels_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(lumora_kernels_${name} PRIVATE ${LUMORA_PRIVATE_INCLUDE_DIRS})
  target_link_libraries(lumora_kernels_${name} PRIVATE lumora_flags)
  target_compile_definitions(lumora_kernels_${name} PRIVATE
    LUMORA_KERNEL_NS=kv_${name} LUMORA_KERNEL_SET_${upper}=1)
  target_compile_options(lumora_kernels_${name} PRIVATE ${ARGN})
  set(LUMORA_KERNEL_SETS ${LUMORA_KERNEL_SETS} ${name} PARENT_SCOPE)
  set(LUMORA_KERNEL_OBJECTS ${LUMORA_KERNEL_OBJECTS} $<TARGET_OBJECTS:lumora_kernels_${name}> PARENT_SCOPE)
endfunction()

# Portable objects come first in the link: an inline function of a shared
# header emitted by several sets then resolves to its portable copy.
lumora_kernel_set(portable)
if(LUMORA_ARCH STREQUAL "x86_64" AND LUMORA_AVX2)
  set(avx2_flags -march=x86-64-v3)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Whole 32-byte moves for the 128-byte vector values (GCC defaults to 16).
    list(APPEND avx2_flags -mmove-max=256 -mstore-max=256)
  endif()
  lumora_kernel_set(avx2 ${avx2_flags})
endif()
if(LUMORA_ARCH STREQUAL "x86_64" AND LUMORA_AVX512)
  # VBMI for the 128-byte permutations (vpermi2b); the processor check asks
  # for exactly these features.
  set(avx512_flags -march=x86-64-v4 -mavx512vbmi)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Whole 64-byte moves for the 128-byte vector values.
    list(APPEND avx512_flags -mmove-max=512 -mstore-max=512)
  endif()
  lumora_kernel_set(avx512 ${avx512_flags})
endif()
if(LUMORA_ARCH STREQUAL "aarch64" AND LUMORA_NEON)
  # NEON is part of the aarch64 base architecture: no extra flags.
  lumora_kernel_set(neon)
endif()

# The library's other code learns which sets exist: LUMORA_<SET>_KERNELS=0/1.
foreach(set avx2 avx512 neon)
  string(TOUPPER ${set} upper)
  if(set IN_LIST LUMORA_KERNEL_SETS)
    list(APPEND LUMORA_KERNEL_SET_DEFINITIONS LUMORA_${upper}_KERNELS=1)
  else()
    list(APPEND LUMORA_KERNEL_SET_DEFINITIONS LUMORA_${upper}_KERNELS=0)
  endif()
endforeach()
message(STATUS "lumora: ${LUMORA_ARCH} processor, kernel sets: ${LUMORA_KERNEL_SETS}")
