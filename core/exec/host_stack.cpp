/*
 * Measures how deep the calling thread is in its own stack, from bounds looked up once per thread
 * and the current frame's address.
 */
#include "core/exec/host_stack.h"

#include <pthread.h>

namespace {

struct ThreadStack {
  uintptr_t base = 0;  // highest address; 0 when unknown
  uintptr_t size = 0;
};

ThreadStack thread_stack() {
  thread_local ThreadStack stack = [] {
    ThreadStack s;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return s;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      s.base = reinterpret_cast<uintptr_t>(low) + size;
      s.size = size;
    }
    pthread_attr_destroy(&attr);
    return s;
  }();
  return stack;
}

}  // namespace

uint64_t host_stack_in_use() {
  ThreadStack s = thread_stack();
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // With base 0x8000 and size 0x2000, a frame at 0x7000 gives 0x1000; one at 0x5000 lies outside
  // and gives 0.
  if (s.base == 0 || here > s.base || s.base - here > s.size) return 0;
  return s.base - here;
}
