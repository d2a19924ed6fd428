/*
 * Maps the scaler's result codes to phrases for error messages. The phrases are string literals,
 * so callers need not free them, and an unlisted code still gets a text.
 */
#include "tool_errors.h"

#include "hscaler/zeb_scaler.h"

namespace lumora_tool {

const char* scaler_result_text(int result) {
  switch (result) {
    case res_BADMEMBUF: return "work memory could not be obtained";
    case res_BADSCALEPARM: return "the sizes, scales, offsets or options are outside what the scaler accepts";
    case res_INTERNAL_ERR: return "the scaler cannot serve this geometry";
    case res_LOOP_ERR: return "the horizontal program for this ratio could not be built";
    default: return "unknown scaler error";
  }
}

}  // namespace lumora_tool
