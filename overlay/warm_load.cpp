/*
 * Opens selected shard libraries on a detached thread and tracks each through an atomic slot that
 * shares its number with the cache index entry. Starting claims slots from idle to pending, the
 * thread moves them to loaded or failed, and the emulation thread cancels a pending slot or
 * releases a loaded one. These moves are compare-exchanges, so when a cancel races with a finished
 * load just one wins, and that decides who closes the library.
 */
#include "overlay/warm_load.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "overlay/cache_index.h"
#include "overlay/candidates.h"
#include "overlay/shard_loader.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kWholeImageRegion = 0x00010000;
constexpr int32_t kWarmMaxFunctions = 8;

struct WarmSlot {
  std::atomic<int32_t> state{kWarmIdle};
  std::atomic<PlatformLibrary*> library{nullptr};
};
WarmSlot slots[kOverlayIndexCap];
std::atomic<uint64_t> warm_loaded;
std::atomic<int32_t> warm_pending;

struct WarmShard {
  int32_t entry;
  std::string path;
};

// What the warm-load thread is handed: the shards to load and the time it
// starts at.
struct WarmLoadJob {
  std::vector<WarmShard> shards;
  uint64_t start_ns = 0;
};

// `from` is a copy, so the value a failed exchange writes back is dropped. False means the slot
// was in another state and stays as it was; callers do not retry, which is why the strong form is
// needed.
bool change(int32_t entry, int32_t from, int32_t to) {
  return slots[entry].state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

void overlay_warm_load_thread(WarmLoadJob job) {
  platform_thread_set_name("overlay-warm");
  platform_thread_set_priority(PlatformPriority::below_normal);
  platform_sleep_until_ns(job.start_ns);
  for (const WarmShard& shard : job.shards) {
    WarmSlot& slot = slots[shard.entry];
    // A slot cancelled before its turn is skipped without opening the file and stays cancelled, so
    // a later start does not queue it again.
    if (slot.state.load(std::memory_order_acquire) == kWarmPending) {
      std::string final_path;
      std::string error;
      PlatformLibrary* library = overlay_open_checked(shard.path, final_path, error);
      // Stored before the state changes, so a release that sees the loaded state also finds the
      // handle.
      slot.library.store(library, std::memory_order_release);
      if (!change(shard.entry, kWarmPending, library ? kWarmLoaded : kWarmFailed)) {
        // Cancelled meanwhile: the emulation thread loads it itself.
        slot.library.store(nullptr, std::memory_order_release);
        platform_library_close(library);
        // Idle comes last: once it is visible the slot can be claimed again, and its handle must
        // be cleared by then.
        slot.state.store(kWarmIdle, std::memory_order_release);
      } else if (library) {
        warm_loaded.fetch_add(1, std::memory_order_relaxed);
      }
    }
    // Runs for loaded, failed and cancelled shards alike, to balance the increment made when each
    // was claimed.
    warm_pending.fetch_sub(1, std::memory_order_acq_rel);
  }
}

}  // namespace

void overlay_warm_load_start(uint32_t delay_ms) {
  const char* off = platform_env_text("PSX_OVERLAY_IMAGE_WARM");
  if (off != nullptr && (off[0] == '0' || off[0] == 'N' || off[0] == 'n')) return;
  if (overlay_registered_count() > 0x7FFF || overlay_candidate_count >= kOverlayCandidateCap) return;
  WarmLoadJob job;
  for (int32_t i = 0; i < overlay_index_count(); ++i) {
    const OverlayIndexEntry& e = *overlay_index_entry(i);
    if (e.region_start != kWholeImageRegion || e.suppressed || e.manifest_count < 1 ||
        e.manifest_count > kWarmMaxFunctions || overlay_shard_loaded(e.path)) {
      continue;
    }
    if (!change(i, kWarmIdle, kWarmPending)) continue;  // never queued twice
    job.shards.push_back({i, e.path});
    warm_pending.fetch_add(1, std::memory_order_acq_rel);
  }
  if (job.shards.empty()) return;
  // Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
  job.start_ns = platform_monotonic_ns() + uint64_t(delay_ms) * 1000000;
  try {
    // The thread gets its own copy of the job, so the handler below can still walk the list.
    std::thread(overlay_warm_load_thread, job).detach();
  } catch (const std::system_error&) {
    // No thread: the claims are released and the shards load at first dispatch.
    for (const WarmShard& shard : job.shards) {
      change(shard.entry, kWarmPending, kWarmIdle);
      warm_pending.fetch_sub(1, std::memory_order_acq_rel);
    }
  }
}

void overlay_warm_cancel(int32_t entry) {
  if (entry >= 0 && entry < kOverlayIndexCap) change(entry, kWarmPending, kWarmCancelled);
}

// Winning the move out of loaded gives this call the reference to close; a repeated call finds the
// slot idle and returns.
void overlay_warm_release(int32_t entry) {
  if (entry < 0 || entry >= kOverlayIndexCap || !change(entry, kWarmLoaded, kWarmIdle)) return;
  platform_library_close(slots[entry].library.exchange(nullptr, std::memory_order_acq_rel));
}

int32_t overlay_warm_state(int32_t entry) {
  return entry >= 0 && entry < kOverlayIndexCap ? slots[entry].state.load(std::memory_order_acquire) : kWarmIdle;
}

uint64_t overlay_warm_loaded_count() { return warm_loaded.load(std::memory_order_relaxed); }
int32_t overlay_warm_pending_count() { return warm_pending.load(std::memory_order_acquire); }
