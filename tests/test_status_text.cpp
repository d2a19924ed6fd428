// Every code each call can return has its own sentence, none empty, none
// the family's text for a code it does not have.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "status_text.h"

using namespace Lumora;

namespace {

// One row of the table below: a set of codes and the call that turns them into text. The text
// member is a plain function pointer taking one int, so a call that takes an enum or a second
// argument needs a wrapper of that shape.
struct family {
  const char* name;
  std::vector<int> codes;  // as the calls' own comments list them
  const char* (*text)(int);
};

// Takes the text of -1000, a code none of the lists here holds, as the family's fallback, then
// requires each listed code's text to differ from it and from the texts before it. The std::string
// copies make these comparisons go by content, not by pointer.
void expect_distinct_sentences(const family& f) {
  SCOPED_TRACE(f.name);
  const std::string unknown = f.text(-1000);
  EXPECT_FALSE(unknown.empty());
  std::set<std::string> seen;
  for (const int code : f.codes) {
    const std::string t = f.text(code);
    EXPECT_FALSE(t.empty()) << code;
    EXPECT_NE(t, unknown) << code;
    // insert returns false in second when the set already holds the text, so a repeat is reported
    // at the later of the two codes.
    EXPECT_TRUE(seen.insert(t).second) << code << ": " << t;
  }
}

// The operation is a template argument because a function pointer can't carry it as data; each
// instantiation is a separate function of one int.
template <plane_op op>
const char* plane(int code) {
  return plane_status_text(op, code);
}

const char* pipeline(int code) { return pipeline_status_text(static_cast<pipeline_status>(code)); }

template <processor_call call>
const char* processor(int code) {
  return processor_status_text(call, code);
}

}  // namespace

TEST(StatusText, EveryCodeOfEveryFamilyHasItsOwnSentence) {
  // The lists keep each call's own numbering, gaps included: gamma_correction goes from 0 to 3 and
  // from 4 to 9. Nothing here detects a code left out of a list, so a new one must be added by
  // hand. Sentences are compared within a family, so two families may share one.
  const family families[] = {
      {"scaler", {0, -1, -2, -3, -4}, &scaler_status_text},
      {"copy", {0, 1, 2}, &plane<plane_op::copy>},
      {"flip_horizontally", {0, 1, 2, 3, 4}, &plane<plane_op::flip_horizontally>},
      {"flip_vertically", {0, 1}, &plane<plane_op::flip_vertically>},
      {"transpose", {0, 1}, &plane<plane_op::transpose>},
      {"rotate", {0, 1}, &plane<plane_op::rotate>},
      {"white_balance", {0, 1, 2, 3, 4}, &plane<plane_op::white_balance>},
      {"gamma_correction", {0, 3, 4, 9, 10}, &plane<plane_op::gamma_correction>},
      {"frame_scaler", {0, 1, 3, 4, 5, 6, 7, 9}, &plane<plane_op::frame_scaler>},
      {"frame_scaler_get_scratch_params",
       {0, 1},
       &plane<plane_op::frame_scaler_get_scratch_params>},
      {"rgb_planar_to_rgb_packed", {0, 1, 2, 3, 4, 5}, &plane<plane_op::rgb_planar_to_rgb_packed>},
      {"rgb_packed_to_rgb_planar", {0, 1, 2, 3, 4}, &plane<plane_op::rgb_packed_to_rgb_planar>},
      {"yuv420_to_rgb_planar", {0, 1, 2, 3, 4, 5, 6, 7, 8}, &plane<plane_op::yuv420_to_rgb_planar>},
      {"init", {0}, &processor<processor_call::init>},
      {"process", {0, 1, 2, 3, 4, 5}, &processor<processor_call::process>},
      {"tensor", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, &tensor_status_text},
      {"pipeline", {0, 1, 2, 3, 4, 5, 6, 7}, &pipeline},
  };
  for (const family& f : families) expect_distinct_sentences(f);
}

TEST(StatusText, AQueryByteCountReadsAsSuccess) {
  // The std::string on the left makes this compare characters; two bare pointers would compare
  // addresses.
  EXPECT_NE(std::string(scaler_status_text(4096)), scaler_status_text(-1000));
}

TEST(StatusText, EveryFrameStageIsNamedAndReadsItsStepsCodes) {
  const frame_stage_t stages[] = {frame_stage_t::none,          frame_stage_t::config,
                                  frame_stage_t::scale,         frame_stage_t::scale_packed,
                                  frame_stage_t::white_balance, frame_stage_t::gamma,
                                  frame_stage_t::rotate,        frame_stage_t::tensor,
                                  frame_stage_t::pack,          frame_stage_t::copy};
  std::set<std::string> names;
  for (const frame_stage_t s : stages) {
    const std::string name = frame_stage_text(s);
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  // A stage's code reads as the code of the step that stage runs.
  EXPECT_STREQ(frame_status_text(frame_stage_t::gamma, 9),
               plane_status_text(plane_op::gamma_correction, 9));
  EXPECT_STREQ(frame_status_text(frame_stage_t::copy, 2), plane_status_text(plane_op::copy, 2));
  EXPECT_STREQ(frame_status_text(frame_stage_t::tensor, 10), tensor_status_text(10));
  EXPECT_STREQ(frame_status_text(frame_stage_t::scale, 7),
               plane_status_text(plane_op::frame_scaler, 7));
  // This stage has its own list: it holds 2, which frame_scaler's lacks, and leaves out 5. The
  // lambda captures nothing, which lets it convert to the text pointer.
  const family packed{"scale_packed", {0, 1, 2, 3, 4, 6, 7, 9}, [](int code) {
                        return frame_status_text(frame_stage_t::scale_packed, code);
                      }};
  expect_distinct_sentences(packed);
  const family config{
      "config", {0, 1}, [](int code) { return frame_status_text(frame_stage_t::config, code); }};
  expect_distinct_sentences(config);
}
