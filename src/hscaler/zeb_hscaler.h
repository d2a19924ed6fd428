#pragma once

#include <cstddef>
#include <cstdint>

#include "hscaler/zeb_scaler_common.h"
#include "utils/vector/vector_size.h"

namespace zeb_scaler {

enum scaler_mode_t : uint8_t { mode_shrink = 1, mode_unity = 2, mode_zoom = 3 };

// The plan made by buildHScalerPhase1: mode, shrink filter and memory sizes.
struct hscaler_resource_info {
  scaler_mode_t scaler_mode;
  int options;
  int inwid;           // full input width, before any pre-shrink
  int shrink_K;        // planned shrink tap count (memory estimate only)
  int preshrink_log2;  // 0..3
  unity_gain_parms ugp;
  unsigned int hscaler_mem;     // descriptor bytes, a multiple of 128
  unsigned int vzoom_buflen;    // row unit of vertical unity and zoom buffers
  unsigned int vshrink_buflen;  // row unit of vertical shrink buffers
};

// Parameters of the power-of-two horizontal pre-shrink of one row.
struct preshrink_parms {
  uint16_t full_vec_ops;  // operations turning 2^P input vectors into one output vector
  uint16_t output_vecs;   // vectors of the pre-shrunk row
  int16_t dealn;          // -1 single channel, -2 two interleaved channels
  uint16_t final_extra;   // input bytes of the final partial operation (0: none)
  uint8_t extend_flag;    // left edge: 1 replicate, 0 pad
  uint8_t extend_flag_R;  // right edge: 0 nothing, 1 pad, 2 replicate
  uint8_t pad_val;        // 0x80 with opts_PAD_80, else 0
  uint32_t xdelt;         // lane selectors replicating the last valid sample (P = 2, 3)

  void setup(int preshrink_log2, int inwid, int preshrunk_wid, int options);
};

typedef const uint8_t* (*hprescaler_funcp)(const preshrink_parms& ctx, const uint8_t* inp,
                                           uint8_t* outp);

typedef int action_select;

namespace actnHZoom {
enum action_codes : uint8_t {
  PRE_shift = 0,
  PRE_shift_partial = 1,
  PRE_shift_0 = 2,
  PRE_shift_partial_rep = 3,
  PRE_shift_0_rep = 4,
  PROC_expdel1 = 5,
  PROC_expxdel1 = 6,
  PROC_expxdel2 = 7,
  PROC_expxdel3 = 8,
  PROC_sh_expdel1 = 9,
  PROC_sh_expxdel1 = 10,
  PROC_nostore_expxdel1 = 11,
  PROC_nostore_expxdel2 = 12,
  PROC_nostore_expxdel3 = 13,
  LOOP = 14,
  NOP = 15,
  FINAL_store_full = 16,
  FINAL_store_partial = 17,
};
}  // namespace actnHZoom

namespace actnHUnity {
enum action_codes : uint8_t {
  PRE_shift = 0,
  PRE_shift_partial = 1,
  PRE_shift_0 = 2,
  PRE_shift_partial_rep = 3,
  PRE_shift_0_rep = 4,
  EXTRACT_nostore = 5,
  EXTRACT = 6,  // as an entry's first code: parms[0] leading padding vectors
  EXTRACT_shift = 7,
  NOP = 8,
  FINAL_store_full = 9,
  FINAL_store_partial = 10,
};
}  // namespace actnHUnity

namespace actnHShrink {
enum action_codes : uint8_t {
  PRE_shift = 0,
  PRE_shift_partial = 1,
  PRE_shift_0 = 2,
  PRE_shift_partial_rep = 3,
  PRE_shift_0_rep = 4,
  PROC_k3 = 5,
  PROC_k4 = 6,
  PROC_k3_pop = 7,
  PROC_k4_pop = 8,
  PROC_sh_k3 = 9,
  PROC_sh_k4 = 10,
  PROC_sh_k3_pop = 11,
  PROC_sh_k4_pop = 12,
  PROC_store_sh_k3 = 13,
  PROC_store_sh_k4 = 14,
  PROC_store_sh_k3_pop = 15,
  PROC_store_sh_k4_pop = 16,
  NOP = 17,
  STORE = 18,
  FINAL_store = 19,
};
constexpr int delta_k3to4 = 1;
constexpr int delta_add_pop = 2;
constexpr int delta_add_store = 4;
}  // namespace actnHShrink

// Shift codes 0..4 are shared by the three code sets.
constexpr bool is_shift_code(action_select a) { return a >= 0 && a <= 4; }

// One step of a horizontal program.
struct ActionDesc {
  action_select action;   // first code
  action_select action2;  // second code, run after a shift code in action
  uint16_t extr_off;      // extraction offset, loop jump or lane count
  int8_t ipos;            // input vector index (inspection only)
  int8_t opos;            // output vector index (inspection only)
  int32_t parms[1];       // repeat count, rewind count or samples produced
};
static_assert(sizeof(ActionDesc) == 16);

enum InterpMode : uint8_t { imode_BILIN = 0, imode_BILIN_X2 = 1, imode_CUBIC = 2 };

// A shrink program whose outputs all have the same phase and step two input
// samples (an exact 2:1): the row is one four-tap filter, run by a dedicated
// executor instead of the program (the fifth tap of that ratio is always 0).
struct hshrink_2to1_t {
  int16_t first_tap;   // input sample of output 0's first tap
  uint8_t taps;        // 4, or 0 when the program is not an exact 2:1
  uint8_t weights[4];  // 7-bit tap weights, each at most 127
};
static_assert(sizeof(hshrink_2to1_t) == 8);

// A bilinear zoom program at exactly twice the input width: output j blends
// samples t and t + 1 with phase f, where t = p >> 6 and f = p & 63 for
// p = first_pos + 32 j, so the phases alternate and every second output
// moves one sample on. A dedicated executor runs it instead of the program.
struct hzoom_x2_t {
  int32_t first_pos;  // output 0's position, in sixty-fourths of a sample
  uint8_t active;     // 1, or 0 when the program is not an exact 2x bilinear
  uint8_t unused[3];
};
static_assert(sizeof(hzoom_x2_t) == 8);

struct HScalerDesc;

// Scales inp0 into outp0 and inp1 into outp1 with the same program; a one-row
// call passes inp1 == inp0 and outp1 == outp0. Always returns nullptr.
typedef const action_select* (*row_exec_funcp)(const HScalerDesc* descp, const uint8_t* inp0,
                                               const uint8_t* inp1, uint8_t* outp0, uint8_t* outp1);

// A horizontal scaler compiled for one geometry, laid over caller memory:
// header, actions, then 128-byte parameter vectors from vparm_offset on.
struct HScalerDesc {
  unsigned int length;  // bytes used from the start; 0 while building or after a failure
  // Shrink with three or four taps only: the parameter groups hold each
  // lane's weights as byte pairs for pair multiply-adds (every weight <= 127).
  bool shrink_pair_weights;
  hscaler_dimensions dims;
  unsigned int options;
  row_exec_funcp row_exec_func;      // rows at dims.inwid
  row_exec_funcp fullrow_exec_func;  // rows at the full input width inwid
  uint32_t inwid;
  uint32_t mem_outwid;
  uint16_t loop_count;
  uint8_t edge_pad;
  uint8_t preshrink_log2;
  preshrink_parms ps_parms;
  hprescaler_funcp hprescaler_fp;
  unsigned int vparm_offset;
  int n_actions;
  union {
    hshrink_2to1_t shrink_2to1;  // shrink programs
    hzoom_x2_t zoom_x2;          // zoom programs
  };
  ActionDesc actions[999];

  int get_input_width() const { return dims.inwid; }
  int get_output_width() const { return dims.outwid; }
  unsigned int get_full_mem_out_width() const { return mem_outwid; }
  unsigned int get_full_input_width() const { return inwid; }

  HScalerDesc(const HScalerDesc&) = delete;
  HScalerDesc& operator=(const HScalerDesc&) = delete;

 private:
  // Never constructed: only laid over memory by the builder.
  HScalerDesc() = default;
};

// Bytes of the header before the actions. (The axis record derives from
// another record, so the type is not standard-layout; GCC lays it out plainly.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr unsigned int HSCALER_DESC_HEADER = offsetof(HScalerDesc, actions);
#pragma GCC diagnostic pop
static_assert(HSCALER_DESC_HEADER <= NVEC);

constexpr unsigned int find_hscalerdesc_size(unsigned int num_actions, unsigned int num_vectors) {
  return round_up_to_mulNVEC(HSCALER_DESC_HEADER + sizeof(ActionDesc) * num_actions) +
         NVEC * num_vectors;
}

// Descriptor memory of a unity program (at most 10 actions, one vector).
constexpr unsigned int UNITY_HSCALER_MEM = 512;
static_assert(find_hscalerdesc_size(10, 1) <= UNITY_HSCALER_MEM);

struct vscaler_parm_pack;
typedef int (*vscaler_fp)(const vscaler_parm_pack& parms, const int* vrange, uint8_t* workbuf);

// Everything a vertical routine needs to run the whole image.
struct vscaler_parm_pack {
  const HScalerDesc* cdesc_hscaler;
  scaler_dimensions vdims;
  unity_gain_parms ugp;
  int options;
  const uint8_t* input_img;
  unsigned int input_img_pitch;
  // 0: input_img is the whole image. Otherwise input_img is a ring of that
  // many rows holding image rows [input_first_row, input_end_row): image row
  // k sits in ring row k mod input_ring_rows (the band driver's staging).
  int input_ring_rows;
  int input_first_row;
  int input_end_row;
  uint8_t* output_img;
  int output_img_pitch;
  int output_first_row;  // the output row at output_img (0: the image's own first row)
  uint8_t* workbuf;
  unsigned int workbuf_len;
  vscaler_fp vscaler_funcp;
  // The vertical shrink's cumulative weights for vdims, made with the plan
  // (128 entries, make_cumul_wts_for_shrink); null: each call makes them.
  const int16_t* vshrink_weights;
};

int buildHScaler(int inwid, int outwid, float scale, float leftphase, void* mem,
                 unsigned int len_bytes, int options);
int buildHScalerPhase1(hscaler_dimensions& dims, int options, hscaler_resource_info& hresinfo);
int buildHScalerPhase2(const hscaler_dimensions& dims, const hscaler_resource_info& hresinfo,
                       void* mem, unsigned int len_bytes);
int prepareHPrescale(hscaler_dimensions& dims, int options);

int installFunctionPointersforZoom(HScalerDesc* descp);
int installFunctionPointersforUnity(HScalerDesc* descp);
int installFunctionPointersforShrink(HScalerDesc* descp, int k);

}  // namespace zeb_scaler
