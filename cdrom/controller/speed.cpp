// Drive speed: the divisor and instant mode, warm routes that read at a rate
// of their own, load bursts and the streaming queries.
#include <chrono>
#include <cstdio>

#include "cdrom/controller/state.h"

namespace {

// Decides how long drive operations take and keeps track of the loads that result. Setloc targets
// drive a small matcher that arms, follows and drops warm routes, and while a route is active its
// rate takes over the read delay. Otherwise the delay comes from the divisor, or from the instant
// rate when the divisor is 0. Sectors reported to the burst ring are grouped into bursts, from
// which the load queries tell whether loading is still under way. All of it lives in cd.
constexpr uint32_t kMinDelay = 500;
constexpr uint32_t kBurstGapFrames = 30;

// The lower bound of 1 matters because these rates are used as divisors.
int32_t clamp_rate(int32_t v) { return v < 1 ? 1 : (v > kMaxReadRate ? kMaxReadRate : v); }

// Uses the steady clock, so differences between two values are meaningful but a value is not a
// time of day.
uint64_t host_milliseconds() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool route_valid(int32_t i) { return i >= 0 && i < cd.route_count; }

}  // namespace

bool cdrom_route_active() { return cd.route_active != 0; }

// XA and filtered reads stay at the console's speed.
bool cdrom_real_speed_read() { return cd.xa_active || (cd.mode & (kModeXa | kModeFilter)); }

// The argument d counts only with a non-zero divisor: 451584 at divisor 2 gives 225792. A route or
// instant mode shares out one frame instead, so rate 32 gives 17640. Instant rate 4096 would give
// 137 and is raised to the floor of 500.
uint32_t cdrom_scaled_delay(uint32_t d, bool reading) {
  int64_t v;
  if (reading && cd.route_active) {
    v = kFrameCycles / (route_valid(cd.route_index) ? cd.routes[cd.route_index].rate : 32);
  } else if (cd.divisor != 0) {
    v = int64_t(d) / cd.divisor;
  } else {
    v = kFrameCycles / cd.instant_per_frame;
  }
  return v < kMinDelay ? kMinDelay : uint32_t(v);
}

// Forgets the progress only; the configured routes and the match counters stay.
void cdrom_reset_route_tracking() {
  cd.route_armed = 0;
  cd.route_arm_lba = -1;
  cd.route_active = 0;
  cd.route_index = -1;
  cd.route_next = 0;
  cd.route_last_lba = -1;
}

// Advances the matcher by one Setloc. For a route with arm LBA 100 and entries 200 and 300, target
// 100 arms it, 200 activates it and 300 moves route_next to 2. Another target then drops the route
// and counts a mismatch.
void cdrom_route_setloc(int32_t t) {
  if (!cd.route_configured || !cd.route_enabled) return;
  // Checked before anything else, so an arm LBA restarts the matching even in the middle of an
  // active route, and no mismatch is counted.
  for (int32_t i = 0; i < cd.route_count; ++i) {
    if (cd.routes[i].arm_lba == t) {
      cdrom_reset_route_tracking();
      cd.route_armed = 1;
      cd.route_arm_lba = t;
      cd.route_last_lba = t;
      return;
    }
  }
  if (cd.route_active) {
    // Seeking to the same sector again is neither progress nor a mismatch.
    if (t == cd.route_last_lba) return;
    if (route_valid(cd.route_index) && cd.route_next < cd.routes[cd.route_index].count &&
        t == cd.routes[cd.route_index].lbas[cd.route_next]) {
      cd.route_last_lba = t;
      ++cd.route_next;
      return;
    }
    cdrom_reset_route_tracking();
    ++cd.route_mismatches;
    return;
  }
  if (!cd.route_armed) return;
  // Copied before the reset because the search below needs it. Arming lasts for a single further
  // Setloc, whether that one matches or not.
  const int32_t arm = cd.route_arm_lba;
  cd.route_armed = 0;
  cd.route_arm_lba = -1;
  for (int32_t i = 0; i < cd.route_count; ++i) {
    // Routes may share an arm LBA; the first entry then tells them apart, and the lowest index
    // wins.
    if (cd.routes[i].arm_lba == arm && cd.routes[i].lbas[0] == t) {
      cd.route_active = 1;
      cd.route_index = i;
      cd.route_next = 1;
      cd.route_last_lba = t;
      ++cd.route_matches;
      return;
    }
  }
  ++cd.route_mismatches;
}

void cdrom_note_burst() {
  const uint32_t f = cd_frame_number();
  const uint64_t ms = host_milliseconds();
  // burst_count is a running total, so the newest burst sits at the total minus one, modulo the
  // ring size. The zero test keeps that subtraction from wrapping.
  CdromBurst* b = cd.burst_count ? &cd.bursts[(cd.burst_count - 1) % kBurstRing] : nullptr;
  // After a last sector at frame 100, one at frame 130 still joins the burst and one at 131 opens
  // a new one, overwriting the oldest once the ring is full.
  if (!b || b->last_frame + kBurstGapFrames < f) {
    b = &cd.bursts[cd.burst_count % kBurstRing];
    ++cd.burst_count;
    *b = {f, f, ms, ms, 0, 0, 0};
  }
  b->last_frame = f;
  b->last_ms = ms;
  ++b->sectors;
  b->rate = cd.route_active ? (route_valid(cd.route_index) ? cd.routes[cd.route_index].rate : 32)
                            : cd.instant_per_frame;
  // Holds the route index instead of a divisor while a route is active.
  b->divisor = cd.route_active ? cd.route_index : cd.divisor;
}

void cdrom_set_pending_speed_divisor(int32_t divisor) { cd.pending_divisor = divisor; }

int32_t cdrom_apply_pending_speed_divisor() {
  cd.divisor = cd.pending_divisor;
  return cd.divisor;
}

void cdrom_set_instant_max_per_frame(int32_t sectors) { cd.instant_per_frame = clamp_rate(sectors); }
int32_t cdrom_instant_max_per_frame() { return cd.instant_per_frame; }

// Copies exactly four characters and adds no terminator, so the caller must supply at least four
// readable bytes.
void cdrom_set_region_tag(const char* tag) {
  if (!tag) return;
  for (int i = 0; i < 4; ++i) cd.region[i] = tag[i];
}

// Unusable arguments or a full table are ignored silently. At least one entry is required because
// matching reads lbas[0]. A successful call also switches routes on and restarts the tracking.
void cdrom_add_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate) {
  if (cd.route_count >= int32_t(kMaxWarmRoutes) || count < 1 || count > int32_t(kMaxRouteEntries) || arm_lba < 0 ||
      !lbas) {
    return;
  }
  CdWarmRoute& r = cd.routes[cd.route_count++];
  r = {};
  r.arm_lba = arm_lba;
  for (int32_t i = 0; i < count; ++i) r.lbas[i] = lbas[i];
  r.count = count;
  r.rate = clamp_rate(rate);
  cd.route_configured = 1;
  cd.route_enabled = 1;
  cdrom_reset_route_tracking();
}

void cdrom_set_warm_routes_enabled(int32_t enabled) {
  cd.route_enabled = enabled ? 1 : 0;
  if (!enabled) cdrom_reset_route_tracking();
}

// Writes JSON members without the enclosing braces, cut to fit the buffer. With no route active
// the details describe the first configured one.
void cdrom_warm_route_status(char* buffer, int32_t length) {
  if (!buffer || length <= 0) return;
  const CdWarmRoute* r = nullptr;
  if (cd.route_active && route_valid(cd.route_index)) {
    r = &cd.routes[cd.route_index];
  } else if (!cd.route_active && cd.route_count > 0) {
    r = &cd.routes[0];
  }
  std::snprintf(buffer, size_t(length),
                "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                int(cd.route_configured), int(cd.route_enabled), int(cd.route_armed), int(cd.route_active),
                int(cd.route_count), cd.route_active ? int(cd.route_index) : -1, r ? int(r->arm_lba) : -1,
                r ? int(r->count) : 0, int(cd.route_next), r ? int(r->rate) : 0,
                static_cast<unsigned long long>(cd.route_matches), static_cast<unsigned long long>(cd.route_mismatches),
                static_cast<unsigned long long>(cd.route_sectors), static_cast<unsigned long long>(cd.route_waits),
                static_cast<unsigned long long>(cd.route_wait_cycles));
}

int cdrom_xa_stream_active() { return cd.xa_active ? 1 : 0; }

int cdrom_streaming_media() {
  return (cd.xa_active || (cd.reading && (cd.mode & (kModeXa | kModeWholeSector | kModeFilter)))) ? 1 : 0;
}

// Stays true for 30 frames after the last sector, the same gap that joins bursts, so short pauses
// between reads do not look like the end of a load.
int cdrom_load_active() {
  if (cd.xa_active) return 0;
  if (cd.reading) return 1;
  if (cd.burst_count == 0) return 0;
  const CdromBurst& b = cd.bursts[(cd.burst_count - 1) % kBurstRing];
  return b.last_frame + kBurstGapFrames >= cd_frame_number() ? 1 : 0;
}

int cdrom_data_read_active() { return (cd.reading && !cd.xa_active) ? 1 : 0; }

// Copies newest first. With 130 bursts counted and 200 asked for, 128 are returned and out[0]
// comes from slot 1.
int32_t cdrom_recent_bursts(CdromBurst* out, int32_t count) {
  if (!out || count <= 0) return 0;
  uint32_t n = uint32_t(count) < kBurstRing ? uint32_t(count) : kBurstRing;
  if (n > cd.burst_count) n = cd.burst_count;
  for (uint32_t i = 0; i < n; ++i) out[i] = cd.bursts[(cd.burst_count - 1 - i) % kBurstRing];
  return int32_t(n);
}

// The running total, which can exceed the 128 bursts the ring keeps.
uint32_t cdrom_burst_count() { return cd.burst_count; }
