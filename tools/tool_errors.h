#pragma once

// Exit codes and the words for the library's result codes.

namespace lumora_tool {

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_FILE = 2;
constexpr int EXIT_PROCESSING = 3;

const char* scaler_result_text(int result);

}  // namespace lumora_tool
