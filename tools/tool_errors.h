#pragma once

// Exit codes of the tool.

namespace lumora_tool {

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_FILE = 2;
constexpr int EXIT_PROCESSING = 3;

}  // namespace lumora_tool
