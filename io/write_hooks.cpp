/*
 * Keeps one process-wide copy of the hooks; the temporary file's guard skips each hook that is
 * null and releases only a handle of zero or more.
 */
#include "io/write_hooks.h"

namespace Lumora::io {

namespace {
write_hooks g_hooks;
}  // namespace

void set_write_hooks(const write_hooks& hooks) { g_hooks = hooks; }

const write_hooks& installed_write_hooks() { return g_hooks; }

watched_temporary::watched_temporary(const std::string& path) {
  if (g_hooks.watch_temporary) m_handle = g_hooks.watch_temporary(path);
}

watched_temporary::~watched_temporary() {
  if (m_handle >= 0 && g_hooks.release_temporary) g_hooks.release_temporary(m_handle);
}

}  // namespace Lumora::io
