// The white balance of one plane, for one kernel set.

#include "post_proc/white_balance.h"
#include "utils/kernel_variant.h"
#include "utils/vector/piece.h"

namespace Lumora {
LUMORA_KERNELS_BEGIN

namespace {

// The even and odd samples are widened into 16-bit lanes, where the product
// (at most 255 * 255) is exact; each shifted product is limited to 255 there
// and put back into its byte position, and add is a saturating byte add.
class white_balance_kernel {
 public:
  explicit white_balance_kernel(const white_balance_params_t& p)
      : sub_(Vect256{} + p.sub),
        add_(Vect256{} + p.add),
        gain_(VectH256{} + p.gain),
        shift_(p.shift & 7) {}

  Vect256 operator()(Vect256 x) const {
    const VectH256 d = reinterpret_cast<VectH256>(psub_sat(x, sub_));
    const VectH256 even = scale(d & 0xFF);
    const VectH256 odd = scale(d >> 8);
    return padd_sat(reinterpret_cast<Vect256>(even | (odd << 8)), add_);
  }

 private:
  VectH256 scale(VectH256 d) const { return pmin16((d * gain_) >> shift_, VectH256{} + 255); }

  Vect256 sub_;
  Vect256 add_;
  VectH256 gain_;
  int shift_;
};

}  // namespace

void white_balance_impl(int width, int height, int in_stride, int out_stride,
                        const white_balance_params_t& params, const uint8_t* in_buf,
                        uint8_t* out_buf) {
  const white_balance_kernel kernel(params);
  map_pieces(width, height, in_stride, out_stride, in_buf, out_buf, kernel);
}

LUMORA_KERNELS_END
}  // namespace Lumora
