// The crash dump is not written yet: the run's one dump is only latched, so
// the fatal paths already call it the way they will.
#include <atomic>
#include <cstdint>

#include "savestate/crash_dump.h"

namespace {

std::atomic<uint8_t> g_dump_written{0};

}  // namespace

void diag_write_crash_dump(const char*) { g_dump_written.exchange(1, std::memory_order_relaxed); }
