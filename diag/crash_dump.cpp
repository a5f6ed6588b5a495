// The crash dump: the freeze dump of a fatal path, once per run. It runs
// inside signal handlers, so it samples and formats into static storage
// and takes no native stack (the last-run report walks that one).
#include <atomic>
#include <cstdint>

#include "diag/crash_dump.h"
#include "diag/freeze_dump.h"

namespace {

std::atomic<uint8_t> g_dump_written{0};

}  // namespace

void diag_write_crash_dump(const char*) {
  if (g_dump_written.exchange(1, std::memory_order_relaxed) != 0) return;
  diag_write_freeze_dump(diag_watchdog_sample(), kWedgeFatal);
}
