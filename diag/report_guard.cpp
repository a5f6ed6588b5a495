/*
 * Claims one guard by swapping the caller's thread id into an atomic that is 0 when free, retrying
 * about every millisecond.
 */
#include "diag/report_guard.h"

#include <atomic>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kGuardWaitMs = 2000;

std::atomic<long> g_report_owner{0};

long thread_id() { return long(syscall(SYS_gettid)); }

}  // namespace

int diag_report_guard_take() {
  const long self = thread_id();
  for (int waited = 0; waited < kGuardWaitMs; ++waited) {
    long none = 0;
    if (g_report_owner.compare_exchange_strong(none, self, std::memory_order_acquire)) return 1;
    // The failed exchange left the owner's id in none; waiting for oneself would never end.
    if (none == self) return 0;
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return 0;
}

void diag_report_guard_release() { g_report_owner.store(0, std::memory_order_release); }
