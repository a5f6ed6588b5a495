// The autocapture half of the schedule, once per frame on the emulation
// thread: when interpretation pressure is high it freezes a full-RAM capture
// and writes it on the "overlay-capture-write" thread; a written capture
// becomes the pending compile, a failed write is retried.
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "core/core.h"
#include "core/hooks/cdrom.h"
#include "overlay/autocompile_state.h"
#include "overlay/capture_store.h"

namespace {

constexpr uint64_t kCheckFrames = 120, kCheckMs = 2000;
constexpr uint64_t kDispatchPressure = 128, kInstructionPressure = 100000;

// Emulation thread only, but for the writer state and the job the writer
// thread fills while the state is 1.
struct Autocapture {
  std::unique_ptr<OverlayCaptureSnapshot> job;
  uint64_t retry_frame = 0;
  std::atomic<int32_t> writer_state{0};  // 0 idle, 1 writing, 2 written
  std::thread writer;
  uint64_t last_check_frame = 0, last_check_ms = 0;
  bool checked = false;
  uint64_t last_dispatches = 0, last_instructions = 0;
  uint64_t dispatch_pressure = 0, instruction_pressure = 0;
  int32_t skip_reason = 0;
};

Autocapture& autocapture() {
  // Never destroyed: a writer may still run while the program exits.
  static Autocapture* a = new Autocapture;
  return *a;
}

void write_job() {
  Autocapture& a = autocapture();
  OverlayCaptureSnapshot& s = *a.job;
  const OverlayCaptureEvidence evidence{s.mask_words,       s.page_mask.data(), s.entry_all.data(),
                                        s.entry_segments.data(), s.executed.data(), s.ram.data()};
  s.digest = overlay_capture_write_file(evidence, "autocap", s.sequence);
  a.writer_state.store(2, std::memory_order_release);
}

bool start_writer(Autocapture& a) {
  a.writer_state.store(1, std::memory_order_relaxed);
  try {
    a.writer = std::thread([] {
      platform_thread_set_name("overlay-capture-write");
      write_job();
    });
    return true;
  } catch (const std::system_error&) {
    a.writer_state.store(0, std::memory_order_relaxed);
    return false;
  }
}

void schedule_retry(Autocapture& a, uint64_t frame) {
  ++a.job->attempts;
  a.retry_frame = frame + (6 * uint64_t(a.job->attempts) < 60 ? 6 * uint64_t(a.job->attempts) : 60);
}

}  // namespace

int32_t overlay_autocapture_start() {
  Autocapture& a = autocapture();
  std::unique_ptr<OverlayCaptureSnapshot> snapshot = overlay_capture_snapshot(0, psx_memory_map.ram_size);
  if (!snapshot) return 0;
  snapshot->digest = 0;
  a.job = std::move(snapshot);
  if (start_writer(a)) return 1;
  a.job.reset();
  return 0;
}

void overlay_capture_pump(uint64_t frame) {
  Autocapture& a = autocapture();
  OverlayAutocompilePipeline& p = overlay_autocompile_pipeline();
  if (a.writer_state.load(std::memory_order_acquire) == 2) {
    a.skip_reason = 1;
    if (a.writer.joinable()) a.writer.join();
    a.writer_state.store(0, std::memory_order_relaxed);
    if (!a.job) return;
    if (a.job->digest != 0) {
      const uint64_t digest = a.job->digest;
      a.job.reset();
      overlay_autocompile_queue(digest, frame);
      return;
    }
    schedule_retry(a, frame);
    return;
  }
  if (a.job) {
    // An earlier write failed: retried on the same snapshot.
    a.skip_reason = 2;
    if (a.writer_state.load(std::memory_order_relaxed) != 0 || frame < a.retry_frame) return;
    a.job->digest = 0;
    if (!start_writer(a)) schedule_retry(a, frame);
    return;
  }
  if (overlay_autocompile_pending()) {
    a.skip_reason = 3;
    overlay_autocompile_tick(frame);
    return;
  }
  if (!p.enabled || !overlay_capture_armed()) {
    a.skip_reason = 4;
    return;
  }
  if (a.writer_state.load(std::memory_order_relaxed) != 0) {
    a.skip_reason = 5;
    return;
  }
  const uint64_t now = p.ops.now_ms();
  if (a.checked && frame - a.last_check_frame < kCheckFrames && now - a.last_check_ms < kCheckMs) {
    a.skip_reason = 6;
    return;
  }
  a.checked = true;
  a.last_check_frame = frame;
  a.last_check_ms = now;
  a.skip_reason = 0;
  a.dispatch_pressure = psx_exec_stats.dirty_dispatches - a.last_dispatches;
  a.instruction_pressure = psx_exec_stats.dirty_ram_insns - a.last_instructions;
  a.last_dispatches = psx_exec_stats.dirty_dispatches;
  a.last_instructions = psx_exec_stats.dirty_ram_insns;
  if (a.dispatch_pressure < kDispatchPressure && a.instruction_pressure < kInstructionPressure) return;
  if (cdrom_hooks.cdrom_load_active() || overlay_autocompile_busy()) return;
  uint64_t window_frame, window_ms;
  overlay_autocompile_next_window(&window_frame, &window_ms);
  if (frame < window_frame && now < window_ms) return;
  overlay_autocompile_set_next_window(frame + 300, now + 5000);
  if (overlay_autocapture_start()) {
    // What the capture holds is taken; new evidence starts from here.
    std::memset(psx_capture.executed, 0, sizeof psx_capture.executed);
    std::memset(psx_capture.entry, 0, sizeof psx_capture.entry);
    std::memset(psx_capture.executed_pages, 0, sizeof psx_capture.executed_pages);
    // The interpreter marks a word only on its first run from a decoded
    // copy: the copies go too, or code that keeps running would never be
    // marked again.
    psx_interp_forget_ready_words();
  }
}

void overlay_autocapture_abandon() {
  Autocapture& a = autocapture();
  if (a.writer.joinable()) a.writer.join();
  a.writer_state.store(0, std::memory_order_relaxed);
  a.job.reset();
}

int32_t overlay_autocapture_skip_reason() { return autocapture().skip_reason; }

void overlay_autocompile_counters(int32_t* configured, uint32_t* triggers, uint64_t* dispatch_pressure) {
  if (configured) *configured = overlay_autocompile_pipeline().enabled;
  if (triggers) *triggers = overlay_autocompile_schedule().triggers;
  if (dispatch_pressure) *dispatch_pressure = autocapture().dispatch_pressure;
}

uint64_t overlay_autocapture_insn_pressure() { return autocapture().instruction_pressure; }
