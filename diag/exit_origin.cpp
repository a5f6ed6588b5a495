// The short name of the way the run ended, reported beside the last-run
// report's reason.
#include <atomic>

#include "diag/exit_origin.h"

namespace {

std::atomic<const char*> exit_origin{"unknown"};

}  // namespace

void psx_set_exit_origin(const char* text) {
  if (text != nullptr) exit_origin.store(text, std::memory_order_relaxed);
}

const char* psx_exit_origin() { return exit_origin.load(std::memory_order_relaxed); }
