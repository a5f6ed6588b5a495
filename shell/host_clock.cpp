#include "shell/host_clock.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

constexpr uint32_t kLongestSleepMs = 1'000'000;

}  // namespace

uint64_t psx_host_time_ms() { return platform_monotonic_ns() / 1'000'000; }

// Each sleeping thread waits on its own absolute deadline, so two sleepers
// never disturb each other.
void psx_host_sleep_us(uint32_t microseconds) {
  if (microseconds == 0) return;
  platform_sleep_until_ns(platform_monotonic_ns() + uint64_t(microseconds) * 1000);
}

void psx_host_sleep_ms(uint32_t milliseconds) {
  if (milliseconds == 0) return;
  psx_host_sleep_us(std::min(milliseconds, kLongestSleepMs) * 1000);
}
