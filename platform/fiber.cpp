// Fibers: separate stacks on one thread, switched by hand with ucontext.
#include "platform/platform.h"
#include "platform/print.h"

#include <cassert>
#include <cstdlib>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VARNLODE_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNLODE_ASAN_FIBERS 1
#endif
#endif

#ifdef VARNLODE_ASAN_FIBERS
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

struct PlatformFiber {
  ucontext_t context{};
  PlatformFiberEntry entry = nullptr;
  void* arg = nullptr;
  // Guard page and stack; null for a thread's own fiber, whose stack is the thread's.
  void* mapping = nullptr;
  std::size_t mapping_size = 0;
  // The stack in use, for the address sanitizer; learned on the first switch
  // away for a thread's own fiber.
  const void* stack_bottom = nullptr;
  std::size_t stack_size = 0;
};

namespace {

constexpr std::size_t default_stack_bytes = 1024 * 1024;

thread_local PlatformFiber t_thread_fiber;
thread_local PlatformFiber* t_current = nullptr;
// The fiber that switched to the running one; only the sanitizer needs it.
thread_local PlatformFiber* t_previous = nullptr;

// The sanitizer keeps its own idea of the current stack; without these calls it
// reports the first switch as a stack overflow or misses real errors.
void note_switch_start(void** fake_stack, const PlatformFiber* target) {
#ifdef VARNLODE_ASAN_FIBERS
  __sanitizer_start_switch_fiber(fake_stack, target->stack_bottom, target->stack_size);
#else
  (void)fake_stack;
  (void)target;
#endif
}

void note_switch_end(void* fake_stack) {
#ifdef VARNLODE_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, &t_previous->stack_bottom, &t_previous->stack_size);
#else
  (void)fake_stack;
#endif
}

void fiber_start() {
  note_switch_end(nullptr);
  PlatformFiber* self = t_current;
  self->entry(self->arg);
  // Nothing to return to: a ucontext without a link would end the whole thread.
  platform_print_text(PlatformStream::err, "platform: fiber entry returned; fibers must switch away instead\n");
  std::abort();
}

// Kept apart from the stack arithmetic: getcontext returns twice, which puts
// every local of the function that calls it at risk.
[[gnu::noinline]] void prepare_context(PlatformFiber* fiber) {
  getcontext(&fiber->context);
  fiber->context.uc_stack.ss_sp = const_cast<void*>(fiber->stack_bottom);
  fiber->context.uc_stack.ss_size = fiber->stack_size;
  fiber->context.uc_link = nullptr;
  makecontext(&fiber->context, fiber_start, 0);
}

}  // namespace

PlatformFiber* platform_fiber_convert_thread() {
  if (t_current == nullptr) t_current = &t_thread_fiber;
  return t_current;
}

PlatformFiber* platform_fiber_current() { return t_current; }

PlatformFiber* platform_fiber_create(std::size_t stack_bytes, PlatformFiberEntry entry, void* arg) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (stack_bytes == 0) stack_bytes = default_stack_bytes;
  stack_bytes = (stack_bytes + page - 1) / page * page;
  const std::size_t mapping_size = stack_bytes + page;
  void* mapping = mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // Stacks grow down, so the guard goes at the lowest address.
  if (mprotect(mapping, page, PROT_NONE) != 0) {
    munmap(mapping, mapping_size);
    return nullptr;
  }
  auto* fiber = new PlatformFiber;
  fiber->entry = entry;
  fiber->arg = arg;
  fiber->mapping = mapping;
  fiber->mapping_size = mapping_size;
  fiber->stack_bottom = static_cast<char*>(mapping) + page;
  fiber->stack_size = stack_bytes;
  prepare_context(fiber);
  return fiber;
}

void platform_fiber_switch(PlatformFiber* target) {
  PlatformFiber* from = t_current;
  assert(from != nullptr && "platform_fiber_switch before platform_fiber_convert_thread");
  assert(target != nullptr);
  if (target == from) return;
  t_previous = from;
  t_current = target;
  void* fake_stack = nullptr;
  note_switch_start(&fake_stack, target);
  swapcontext(&from->context, &target->context);
  note_switch_end(fake_stack);
}

void platform_fiber_delete(PlatformFiber* fiber) {
  if (fiber == nullptr || fiber->mapping == nullptr) return;
  assert(fiber != t_current && "a fiber cannot delete itself");
#ifdef VARNLODE_ASAN_FIBERS
  // A suspended fiber leaves its frames' red zones marked; a later mapping at
  // the same address must not inherit them.
  __asan_unpoison_memory_region(fiber->stack_bottom, fiber->stack_size);
#endif
  munmap(fiber->mapping, fiber->mapping_size);
  delete fiber;
}

int platform_fiber_stack(const PlatformFiber* fiber, uintptr_t* lo, uintptr_t* hi) {
  if (fiber == nullptr || fiber->mapping == nullptr) return 0;
  *lo = reinterpret_cast<uintptr_t>(fiber->stack_bottom);
  *hi = *lo + fiber->stack_size;
  return 1;
}
