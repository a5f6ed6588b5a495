// Render-pass undo logs that run out of memory, for the paths that must
// cope with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/growable_log.h"

// While it lives, the undo logs cannot grow.
struct UndoLogsCannotGrow {
  UndoLogsCannotGrow() { psx_grow_log_realloc = [](void*, std::size_t) -> void* { return nullptr; }; }
  ~UndoLogsCannotGrow() { psx_grow_log_realloc = saved; }
  UndoLogsCannotGrow(const UndoLogsCannotGrow&) = delete;
  UndoLogsCannotGrow& operator=(const UndoLogsCannotGrow&) = delete;
  PsxLogRealloc saved = psx_grow_log_realloc;
};

// More entries than an undo log's first capacity: it must grow at least once.
constexpr uint32_t kUndoLogOverflow = 0x10001;
