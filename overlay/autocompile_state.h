// The compile pipeline's own state, shared by its run, status and schedule
// halves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "overlay/autocompile.h"
#include "platform/platform.h"

struct OverlayPublishRequest {
  std::string path;
  OverlayPublication* loaded = nullptr;
};

// Counters of one run, reset at each launch.
struct OverlayRunCounters {
  uint32_t malformed = 0, dropped = 0, publish_fail = 0;
  uint32_t prepare_count = 0, prepare_fail = 0, prepare_retry = 0, prepare_giveup = 0;
  uint64_t prepare_total_us = 0, prepare_max_us = 0, prepare_last_us = 0;
  uint32_t ok = 0, failed = 0, skipped = 0;
  bool result_seen = false;
};

struct OverlayAutocompilePipeline : OverlayCompileLineParser::Sink {
  OverlayAutocompilePipeline();
  // Line parser results, called under `lock`.
  void result(uint32_t ok, uint32_t failed, uint32_t skipped) override;
  void published(const std::string& path) override;
  void malformed() override;
  void append_tail(const char* bytes, size_t length);

  OverlayAutocompileOps ops;
  // Set once by the start-up.
  std::vector<std::string> argv;
  std::string working_dir, cache_dir, captures;

  // Guarded by `lock`; `wake` wakes the loader on a request, when the process
  // is done, on stop and when a registration finished.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<OverlayPublishRequest> publish_queue, ready_queue;
  uint32_t ready_count = 0, ready_highwater = 0, loads_in_flight = 0, registrations = 0;
  bool process_done = false;
  OverlayCompileLineParser parser;
  std::string tail;
  OverlayRunCounters run;
  std::string degraded_reason;

  std::atomic<bool> stop{false};
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> last_exit{-1};

  // Changed on the emulation thread under `lock`, so reports may read them
  // from other threads.
  uint32_t runs = 0, fails = 0, rescans = 0, consecutive_fails = 0, shard_fail_total = 0;
  uint64_t retry_not_before_ms = 0;
  // Emulation thread only.
  bool warned = false;
  int32_t enabled = 0;

  VarnlodeV4::ChildProcess child;
  std::thread loader, reader;
};

OverlayAutocompilePipeline& overlay_autocompile_pipeline();

// The launch half of the schedule, emulation thread only: the written
// capture waiting for its run, the capture and candidate count of the last
// launch, and the backoff that futile runs stretch the capture windows by.
struct OverlayAutocompileSchedule {
  uint64_t pending_digest = 0, not_before_frame = 0;
  uint32_t launch_failures = 0;
  uint64_t last_launched_digest = 0;
  int64_t count_at_launch = -1;
  uint32_t multiplier = 1, triggers = 0, futile_skips = 0;
  uint64_t window_frame = 0, window_ms = 0;
};

OverlayAutocompileSchedule& overlay_autocompile_schedule();
