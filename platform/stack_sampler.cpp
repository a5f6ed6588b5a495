// Native stacks of the emulation thread for the freeze watchdog: the
// watchdog signals the thread, whose handler scans its own stack for return
// addresses into the executable's text (optimised code keeps no frame
// pointers to follow) and answers through a static array.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <ucontext.h>

#include "platform/executable_text.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxFrames = 128;
constexpr uint32_t kScanWords = 64 * 1024;  // 512 KiB of stack

pthread_t g_target{};
std::atomic<int> g_has_target{0};
uintptr_t g_stack_lo = 0;
uintptr_t g_stack_hi = 0;
uintptr_t g_frames[kMaxFrames];
std::atomic<int> g_frame_count{0};
std::atomic<uint32_t> g_requested{0};
std::atomic<uint32_t> g_answered{0};
std::atomic<int> g_sampling{0};

int sample_signal() { return SIGRTMIN + 2; }

// A word of the stack as it is: the scan reads frames it does not own, the
// address sanitizer's guard gaps between locals among them.
[[gnu::no_sanitize_address, gnu::noinline]] uintptr_t stack_word(uintptr_t at) {
  return *reinterpret_cast<const uintptr_t*>(at);
}

// The stack that holds sp: the thread's own, or the fiber it runs now.
bool stack_bounds(uintptr_t sp, uintptr_t* lo, uintptr_t* hi) {
  if (sp >= g_stack_lo && sp < g_stack_hi) {
    *lo = g_stack_lo;
    *hi = g_stack_hi;
    return true;
  }
  return platform_fiber_stack(platform_fiber_current(), lo, hi) && sp >= *lo && sp < *hi;
}

void sample_handler(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  const uint32_t request = g_requested.load(std::memory_order_relaxed);
  int count = 0;
#if defined(__x86_64__)
  const greg_t* regs = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
  const uintptr_t sp = uintptr_t(regs[REG_RSP]);
  g_frames[count++] = uintptr_t(regs[REG_RIP]);
  const PlatformTextRange text = platform_executable_text();
  uintptr_t lo = 0;
  uintptr_t hi = 0;
  if (text.hi != 0 && stack_bounds(sp, &lo, &hi)) {
    uint32_t scanned = 0;
    for (uintptr_t at = sp & ~uintptr_t(7); count < kMaxFrames && at + 8 <= hi && scanned < kScanWords;
         at += 8, ++scanned) {
      const uintptr_t word = stack_word(at);
      if (word >= text.lo + 7 && word < text.hi && platform_follows_call(word)) g_frames[count++] = word;
    }
  }
#else
  (void)context;
#endif
  g_frame_count.store(count, std::memory_order_relaxed);
  g_answered.store(request, std::memory_order_release);
  errno = saved_errno;
}

}  // namespace

void platform_stack_sampler_target() {
  platform_record_executable_text();
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
      g_stack_lo = reinterpret_cast<uintptr_t>(base);
      g_stack_hi = g_stack_lo + size;
    }
    pthread_attr_destroy(&attributes);
  }
  struct sigaction action {};
  action.sa_sigaction = sample_handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  if (sigaction(sample_signal(), &action, nullptr) != 0) return;
  g_target = pthread_self();
  g_has_target.store(1, std::memory_order_release);
}

int platform_stack_sample(uintptr_t* frames, int max, int wait_ms) {
  if (g_has_target.load(std::memory_order_acquire) == 0 || pthread_equal(pthread_self(), g_target)) return 0;
  if (g_sampling.exchange(1, std::memory_order_acquire) != 0) return 0;
  const uint32_t request = g_requested.fetch_add(1, std::memory_order_relaxed) + 1;
  int count = 0;
  if (pthread_kill(g_target, sample_signal()) == 0) {
    for (int waited = 0; waited < wait_ms * 10; ++waited) {
      if (g_answered.load(std::memory_order_acquire) == request) {
        count = g_frame_count.load(std::memory_order_relaxed);
        if (count > max) count = max;
        for (int i = 0; i < count; ++i) frames[i] = g_frames[i];
        break;
      }
      const timespec pause{0, 100000};
      nanosleep(&pause, nullptr);
    }
  }
  g_sampling.store(0, std::memory_order_release);
  return count;
}
