// Compiles a 1:1 axis with whole-sample crops into a unity program.

#include <algorithm>

#include "hscaler/zeb_hscaler_build.h"
#include "hscaler/zeb_scaler.h"

namespace zeb_scaler {

namespace {

using namespace actnHUnity;

// Builds the action program for a row copied 1:1 with a whole-sample offset. build_unity_scaler
// walks input and output in 128-byte vectors, picks shifts with select_unity_shift, appends them
// through unity_program_writer, then fills the descriptor and installs an executor. Extraction
// runs one vector ahead of storing, so a final store closes the program. With left_crop 0 and
// right_crop not negative, no actions are written and a plain copy executor is set.
constexpr int UNITY_SCALE_MAX_ACTIONS = 10;

// The fully-past case is tested first because it also meets the partial test. With inwid 1000,
// inpos 768 gives a full shift, 896 a partial one and 1024 a PRE_shift_0 kind.
action_select select_unity_shift(int inpos, int inwid, int options) {
  const bool extend = options & opts_EXTEND;
  if (inpos >= inwid) return extend ? PRE_shift_0_rep : PRE_shift_0;
  if (inpos + NVEC > inwid) return extend ? PRE_shift_partial_rep : PRE_shift_partial;
  return PRE_shift;
}

// Appends actions to the program, refusing to run into the last free slot.
class unity_program_writer {
 public:
  explicit unity_program_writer(ActionDesc* actions) : m_actions(actions) {}

  // The tenth action is written but returns false, so after successful adds a slot remains for
  // add_final, which ignores the result.
  bool add(action_select action, action_select action2, int extr_off, int inpos, int outpos,
           int32_t parm = 0) {
    ActionDesc& a = m_actions[m_count++];
    a.action = action;
    a.action2 = action2;
    a.extr_off = static_cast<uint16_t>(extr_off);
    a.ipos = static_cast<int8_t>(inpos / NVEC);
    a.opos = static_cast<int8_t>(outpos / NVEC);
    a.parms[0] = parm;
    return m_count < UNITY_SCALE_MAX_ACTIONS;
  }
  void add_final(action_select action) { add(action, -1, 0, 0, 0); }
  int count() const { return m_count; }
  const ActionDesc* end() const { return m_actions + m_count; }

 private:
  ActionDesc* m_actions;
  int m_count = 0;
};

}  // namespace

int build_unity_scaler(const hscaler_dimensions& dims, const unity_gain_parms& uparms, void* mem,
                       int options) {
  auto* desc = static_cast<HScalerDesc*>(mem);
  const int inwid = dims.inwid;
  const int outwid = dims.outwid;
  const int left_crop = uparms.left_crop;
  const bool use_simple_copy = left_crop == 0 && uparms.right_crop >= 0;

  unity_program_writer prog(desc->actions);
  if (!use_simple_copy) {
    if (left_crop > 255) return res_BADSCALEPARM;
    // Where input vector boundaries fall within an output vector: left_crop 10 gives 118, -10
    // gives 10.
    const int e = static_cast<int>((0u - static_cast<unsigned int>(left_crop)) & 127u);
    int inpos = 0;
    int outpos = 0;
    if (left_crop > 0) {
      for (int i = 0; i < (left_crop + 127) / 128; ++i) {
        if (!prog.add(select_unity_shift(inpos, inwid, options), NOP, 0, inpos, outpos))
          return res_BADMEMBUF;
        inpos += NVEC;
      }
    }
    // At -128 or below the first output vector is all padding, so no input is shifted in yet.
    if (left_crop > -128) {
      if (!prog.add(select_unity_shift(inpos, inwid, options), EXTRACT_nostore, e, inpos, outpos))
        return res_BADMEMBUF;
      inpos += NVEC;
    }
    outpos = NVEC;
    if (left_crop <= -256) {
      // Output vectors wholly left of the input beyond the initial padding
      // vector: each is one more copy of that padding.
      const int64_t out_vecs = (outwid + 127) / 128;
      // A left_crop of -300 gives 300 / 128 - 1 = 1 further padding vector; the cap keeps lead
      // within the output width.
      const int64_t lead = std::min<int64_t>(-int64_t{left_crop} / 128 - 1, out_vecs - 1);
      if (lead > 0 && !prog.add(EXTRACT, -1, e, inpos, outpos, static_cast<int32_t>(lead)))
        return res_BADMEMBUF;
      outpos += static_cast<int>(lead) * NVEC;
    }
    while (outpos < outwid) {
      if (inpos + NVEC <= inwid) {
        // One action covers n whole vectors: with inwid 1000, inpos 256, outwid 990 and outpos
        // 128, min(7, 5) = 5.
        const int n = std::min((outwid + 127 - outpos) / 128, (inwid - inpos) / 128);
        if (n < 1) return res_INTERNAL_ERR;
        if (!prog.add(EXTRACT_shift, -1, e, inpos, outpos, n)) return res_BADMEMBUF;
        inpos += n * NVEC;
        outpos += n * NVEC;
      } else {
        if (!prog.add(select_unity_shift(inpos, inwid, options), EXTRACT, e, inpos, outpos))
          return res_BADMEMBUF;
        inpos += NVEC;
        outpos += NVEC;
      }
    }
    prog.add_final(outwid % NVEC == 0 ? FINAL_store_full : FINAL_store_partial);
  }

  hscaler_dimensions unity_dims = dims;
  unity_dims.scale = 1.0f;
  unity_dims.leftphase = static_cast<float>(left_crop);
  unity_dims.scale_frac = uint64_t{1} << 32;
  // Shifted as unsigned because left_crop may be negative; -10 still becomes -10 * 2^32.
  unity_dims.leftphase_frac = static_cast<int64_t>(static_cast<uint64_t>(int64_t{left_crop}) << 32);
  unity_dims.gcd = unity_dims.inrep = unity_dims.outrep = 1;
  const auto used = static_cast<unsigned int>(reinterpret_cast<const uint8_t*>(prog.end()) -
                                              static_cast<const uint8_t*>(mem));
  fill_common_fields(
      *desc, unity_dims,
      {outwid, static_cast<unsigned int>(options), 0, prog.count(), round_up_to_mulNVEC(used)});
  if (use_simple_copy) {
    desc->row_exec_func = desc->fullrow_exec_func = row_exec2_unity_simplecopy;
    return res_OK;
  }
  return installFunctionPointersforUnity(desc);
}

}  // namespace zeb_scaler
