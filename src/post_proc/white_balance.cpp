#include "post_proc/white_balance.h"

#include "post_proc/plane_checks.h"
#include "post_proc/plane_vector_ops.h"

namespace Lumora {

namespace {

typedef uint16_t VectH256 __attribute__((vector_size(32)));

// Works on 32-byte pieces: the compiler lowers 16-bit comparisons of whole
// 128-byte vectors lane by lane. The even and odd samples are widened into
// 16-bit lanes, where the product (at most 255 * 255) is exact, and narrowed
// back into their byte positions.
class white_balance_kernel {
 public:
  explicit white_balance_kernel(const white_balance_params_t& p)
      : sub_(Vect256{} + p.sub), add_(VectH256{} + p.add), gain_(VectH256{} + p.gain),
        shift_(p.shift & 7) {}

  Vect256 operator()(Vect256 x) const {
    const Vect256 d = x - (x < sub_ ? x : sub_);
    const VectH256 d16 = reinterpret_cast<VectH256>(d);
    const VectH256 even = scale(d16 & 0xFF);
    const VectH256 odd = scale(d16 >> 8);
    return reinterpret_cast<Vect256>(even | (odd << 8));
  }

 private:
  VectH256 scale(VectH256 d) const {
    const VectH256 limit = VectH256{} + 255;
    VectH256 m = (d * gain_) >> shift_;
    m = m < limit ? m : limit;
    const VectH256 y = m + add_;
    return y < limit ? y : limit;
  }

  Vect256 sub_;
  VectH256 add_;
  VectH256 gain_;
  int shift_;
};

void white_balance_impl(int width, int height, int in_stride, int out_stride,
                        const white_balance_params_t& params, const uint8_t* in_buf,
                        uint8_t* out_buf) {
  const white_balance_kernel kernel(params);
  const int row_bytes = NVEC * vectors_in_row(width);
  for (int line = 0; line < height; ++line) {
    const uint8_t* in = in_buf + static_cast<ptrdiff_t>(line) * in_stride;
    uint8_t* out = out_buf + static_cast<ptrdiff_t>(line) * out_stride;
    for (int i = 0; i < row_bytes; i += PIECE) pstore(out + i, kernel(pload(in + i)));
  }
}

}  // namespace

int white_balance(int width, int height, int in_stride, int out_stride,
                  const white_balance_params_t& params, uint8_t* in_buf, uint8_t* out_buf) {
  const int failed = first_failed_plane_check(in_stride, out_stride, in_buf, out_buf);
  if (failed) return failed;
  white_balance_impl(width, height, in_stride, out_stride, params, in_buf, out_buf);
  return 0;
}

}  // namespace Lumora
