#pragma once

// "-" as an output file: standard output. The file is made whole in an
// anonymous memory file and only then copied out, so a reader of the pipe
// gets the whole file or nothing (a failure or Ctrl-C sends nothing), and
// nothing lands on the disk, however the tool ends. Its format has no
// extension to come from: --out-format names it.

#include <CLI/CLI.hpp>

#include <functional>
#include <ostream>
#include <string>

namespace lumora_tool {

inline bool is_standard_output(const std::string& path) { return path == "-"; }

// The format of an output: the extension of a file's name, or for "-" the
// --out-format given (empty for raw bytes). 0, or the exit code with the
// reason: EXIT_USAGE for "-" without a format unless `raw`, --out-format
// with `raw` or with a named file; EXIT_FILE for standard output on a
// terminal (binary bytes would flood it).
int output_format(const std::string& path, const std::string& out_format, bool raw,
                  std::string& format, std::string& error);

// The --out-format option of a command.
void add_out_format_option(CLI::App& c, std::string& out_format);

// A name of the output for messages and checks that go by the extension:
// the path, or "standard output" with the format as its extension.
std::string output_label(const std::string& path, const std::string& format);

// A stream writer run on the file at `path` itself (a memory file's).
bool write_stream_at(const std::string& path, const std::function<void(std::ostream&)>& write,
                     std::string& error);

// Makes the file through write(path) at a memory file's path, then copies
// it to standard output; false with the reason.
bool write_standard_output(const std::function<bool(const std::string&, std::string&)>& write,
                           std::string& error);

}  // namespace lumora_tool
