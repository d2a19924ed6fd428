# Compile options shared by the library, its tests, benchmarks and tools.
add_library(lumora_flags INTERFACE)
target_compile_options(lumora_flags INTERFACE
  -Wall -Wextra -Wshadow -Wno-psabi
  # Single-precision steps of the scaler must round every operation separately.
  -ffp-contract=off)
if(LUMORA_SANITIZE)
  target_compile_options(lumora_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(lumora_flags INTERFACE -fsanitize=address,undefined)
endif()
if(LUMORA_TSAN)
  target_compile_options(lumora_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(lumora_flags INTERFACE -fsanitize=thread)
endif()
if(LUMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMORA_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage for the fuzzer; the fuzz targets themselves link -fsanitize=fuzzer.
  target_compile_options(lumora_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(lumora_flags INTERFACE -fsanitize=address,undefined)
endif()
