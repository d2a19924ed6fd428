# Compile options shared by the library, its tests, benchmarks and tools.
add_library(lumora_flags INTERFACE)
target_compile_options(lumora_flags INTERFACE
  -Wall -Wextra -Wshadow -Wno-psabi
  # Single-precision steps of the scaler must round every operation separately.
  -ffp-contract=off)
if(LUMORA_AVX2)
  # Whole 32-byte moves for the 128-byte vector values (GCC defaults to 16).
  target_compile_options(lumora_flags INTERFACE -march=x86-64-v3 -mmove-max=256 -mstore-max=256)
endif()
if(LUMORA_SANITIZE)
  target_compile_options(lumora_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(lumora_flags INTERFACE -fsanitize=address,undefined)
endif()
