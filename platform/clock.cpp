// Monotonic time and deadline sleeps for frame pacing.
#include "platform/platform.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;

}  // namespace

std::uint64_t platform_monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * nanoseconds_per_second + static_cast<std::uint64_t>(now.tv_nsec);
}

void platform_sleep_until_ns(std::uint64_t deadline_ns) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadline_ns / nanoseconds_per_second);
  deadline.tv_nsec = static_cast<long>(deadline_ns % nanoseconds_per_second);
  // An absolute deadline keeps the wake-up time exact across signal restarts.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}
