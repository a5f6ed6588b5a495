// Names and priorities of the program's own threads.
#include "platform/platform.h"
#include "platform/nice_value.h"

#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace VarnlodeV4 {

int nice_value_of(PlatformPriority priority) {
  // One clear step either side of normal, as the threads were designed around.
  switch (priority) {
    case PlatformPriority::below_normal: return 5;
    case PlatformPriority::normal: return 0;
    case PlatformPriority::above_normal: return -5;
  }
  return 0;
}

}  // namespace VarnlodeV4

void platform_thread_set_name(const char* name) {
  // The kernel holds 15 bytes and refuses longer names outright.
  char short_name[16] = {};
  std::strncpy(short_name, name, sizeof short_name - 1);
  pthread_setname_np(pthread_self(), short_name);
}

bool platform_thread_set_priority(PlatformPriority priority) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), VarnlodeV4::nice_value_of(priority)) == 0;
}

std::uintptr_t platform_thread_stack_top() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const int got = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  return got == 0 ? reinterpret_cast<std::uintptr_t>(low) + size : 0;
}
