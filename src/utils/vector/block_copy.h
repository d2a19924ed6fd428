#pragma once

// Block moves of each kernel set.
//
// On x86-64 a row or block of at least REP_MOVSB_MIN_BYTES is one string
// move (rep movsb), which these processors run faster than a loop of vector
// moves; shorter rows take memcpy. A copy of at least STREAM_COPY_MIN_BYTES
// writes its output with streaming (non-temporal) stores instead: its output
// lines then go straight to memory rather than first being read into a cache
// they would not stay in. Below that size the input and output of a copy can
// both stay in the last-level cache: measured on copies of 1 to 24 MiB of
// photographic bytes, plain stores then take a third less time when the
// input is in cache and 15-25 % more when it is not. The other sets copy
// with memcpy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utils/vector/isa.h"

LUMORA_KERNELS_BEGIN

constexpr size_t REP_MOVSB_MIN_BYTES = 2048;
constexpr size_t STREAM_COPY_MIN_BYTES = size_t{16} << 20;

#if defined(__AVX2__)

constexpr bool has_streaming_stores = true;

inline void copy_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n < REP_MOVSB_MIN_BYTES) {
    std::memcpy(dst, src, n);
    return;
  }
  asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(n) : : "memory");
}

// n bytes at any addresses: whole 64-byte output lines streamed, the partial
// lines at either end stored plainly. Call stream_fence() before the output
// is published to other threads.
inline void stream_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  const size_t head = std::min(n, static_cast<size_t>(-reinterpret_cast<uintptr_t>(dst) & 63));
  std::memcpy(dst, src, head);
  size_t i = head;
  for (; i + 128 <= n; i += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 64), c);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 96), d);
  }
  for (; i + 64 <= n; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
  }
  std::memcpy(dst + i, src + i, n - i);
}

// Streaming stores are weakly ordered: this orders them before any later
// store, such as the release that hands the output to another thread.
inline void stream_fence() { _mm_sfence(); }

#else

constexpr bool has_streaming_stores = false;
inline void copy_bytes(uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }
inline void stream_bytes(uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }
inline void stream_fence() {}

#endif

LUMORA_KERNELS_END
