# The vector kernels are compiled twice from the same sources: a portable set
# (the compiler's baseline target) and, with LUMORA_AVX2, an x86-64-v3 set.
# Each compilation places its kernels in its own namespace (utils/kernel_variant.h);
# the library picks one set per call from a processor check made once. All
# other code is compiled once, for the baseline.
set(LUMORA_KERNEL_SOURCES
  src/hscaler/zeb_hscaler_exec.cpp
  src/hscaler/zeb_hscaler_exec_shrink.cpp
  src/hscaler/zeb_hscaler_exec_shrink_2to1.cpp
  src/hscaler/zeb_hscaler_exec_unity.cpp
  src/hscaler/zeb_hscaler_exec_zoom.cpp
  src/hscaler/zeb_hscaler_exec_zoom_x2.cpp
  src/hscaler/zeb_scaler_preshrink_exec.cpp
  src/hscaler/zeb_vscaler.cpp
  src/hscaler/zeb_vscaler_shrink.cpp
  src/hscaler/zeb_vscaler_zoom.cpp
  src/hscaler/zeb_vshrink_acc.cpp
  src/hscaler/zeb_vshrink_fused.cpp
  src/post_proc/frame_transform_kernels.cpp
  src/post_proc/gamma_correction_kernel.cpp
  src/post_proc/white_balance_kernel.cpp
  src/post_proc/rgb_planar/rgb_pack_kernel.cpp)
list(TRANSFORM LUMORA_KERNEL_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
list(REMOVE_ITEM LUMORA_SOURCES ${LUMORA_KERNEL_SOURCES})

function(lumora_kernel_set name)
  add_library(lumora_kernels_${name} OBJECT ${LUMORA_KERNEL_SOURCES})
  set_target_properties(lumora_kernels_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(lumora_kernels_${name} PRIVATE ${PROJECT_SOURCE_DIR}/inc ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lumora_kernels_${name} PRIVATE lumora_flags)
  target_compile_definitions(lumora_kernels_${name} PRIVATE LUMORA_KERNEL_NS=kv_${name})
  target_compile_options(lumora_kernels_${name} PRIVATE ${ARGN})
endfunction()

# Portable objects come first in the link: an inline function of a shared
# header emitted by both sets then resolves to its portable copy.
lumora_kernel_set(portable)
set(LUMORA_KERNEL_OBJECTS $<TARGET_OBJECTS:lumora_kernels_portable>)
if(LUMORA_AVX2)
  set(avx2_flags -march=x86-64-v3)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Whole 32-byte moves for the 128-byte vector values (GCC defaults to 16).
    list(APPEND avx2_flags -mmove-max=256 -mstore-max=256)
  endif()
  lumora_kernel_set(avx2 ${avx2_flags})
  list(APPEND LUMORA_KERNEL_OBJECTS $<TARGET_OBJECTS:lumora_kernels_avx2>)
  set(LUMORA_AVX2_KERNELS 1)
else()
  set(LUMORA_AVX2_KERNELS 0)
endif()
