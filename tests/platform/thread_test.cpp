/*
 * Applies each platform thread setting on a short-lived worker and reads it back from the system,
 * so the test runner's own thread keeps its name and priority.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

TEST(PlatformThread, NameIsCutToWhatTheKernelKeeps) {
  std::string name;
  std::thread worker([&] {
    // These 21 characters exceed Linux's limit of 15 plus a terminating NUL, leaving
    // "overlay-capture".
    platform_thread_set_name("overlay-capture-write");
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  worker.join();
  EXPECT_EQ(name, "overlay-capture");
}

TEST(PlatformThread, BelowNormalLowersOnlyTheCallingThread) {
  int worker_nice = 0;
  bool applied = false;
  const int own_nice_before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  std::thread worker([&] {
    applied = platform_thread_set_priority(PlatformPriority::below_normal);
    // Linux keeps nice values per thread, so the thread id selects this worker alone.
    worker_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  });
  worker.join();
  ASSERT_TRUE(applied);
  EXPECT_EQ(worker_nice, 5);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own_nice_before);
}
