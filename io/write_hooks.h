#pragma once

// What a program that can be interrupted tells the file writers: whether a
// stop was asked for (a finished file is then removed instead of moved into
// place) and how to keep a temporary file from outliving an interrupt. A
// program that installs nothing (a library user, the Python package) gets
// neither: every finished file is moved into place.

#include <string>

namespace Lumora::io {

struct write_hooks {
  // Whether the program was asked to stop; null: never.
  bool (*stop_requested)() = nullptr;
  // Covers a temporary file while it is written (removed should the program
  // be interrupted); a handle for release, negative when not covered.
  int (*watch_temporary)(const std::string& path) = nullptr;
  void (*release_temporary)(int handle) = nullptr;
};

// Installed once, before any file is written (the tool: first in main).
void set_write_hooks(const write_hooks& hooks);
const write_hooks& installed_write_hooks();

// A temporary file covered while the object lives.
class watched_temporary {
 public:
  explicit watched_temporary(const std::string& path);
  watched_temporary(const watched_temporary&) = delete;
  watched_temporary& operator=(const watched_temporary&) = delete;
  ~watched_temporary();

 private:
  int m_handle = -1;
};

}  // namespace Lumora::io
