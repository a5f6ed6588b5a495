// Learns the shape of a waiting loop from successive checks at one pc and
// charges whole iterations up to the next event.
#include "core/hooks/savestate.h"
#include "core/timing/idle_skip.h"

#include "core/devices/device_table.h"
#include "core/exec/exec.h"
#include "core/hooks/netplay.h"
#include "core/mem/mem.h"
#include "core/timing/irq_service.h"
#include "core/timing/timing.h"
#include "platform/platform.h"
#include "platform/print.h"

IdleSkipState psx_idle_skip = {-1, 0, 0, {}, 0, 0, 0, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0};
IdleSkipWatch psx_idle_skip_watch = {};

namespace {

IdleSkipState& st = psx_idle_skip;

constexpr int32_t kNoShape = -2;
constexpr int32_t kNoRegisterChanges = -1;
constexpr uint32_t kMostRepeats = 999999;
constexpr uint32_t kRepeatsBeforeSkip = 3;

void set_enabled(int32_t enabled) {
  st.enabled = enabled;
  psx_idle_skip_watch.on = enabled == 1;
  psx_irq_check_special_changed();
}

void resolve() {
  if (st.enabled < 0)
    set_enabled(platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PSX_IDLE_SKIP")));
}

void clear_shape() {
  st.repeats = 0;
  st.shape_length = 0;
  st.shape_reg = kNoShape;
  st.shape_delta = 0;
}

void forget() {
  st.last_pc = 0;
  st.repeats = 0;
  st.have_snapshot = 0;
}

void take_snapshot(const GuestContext* ctx) {
  for (int i = 1; i < 32; ++i) st.snapshot[i - 1] = ctx->gpr[i];
  st.snapshot_hi = ctx->hi;
  st.snapshot_lo = ctx->lo;
}

// The watch moves on too: a check that reached the skip some other way than
// through the watch (after events ran) is the previous check for it.
void note_time() {
  st.last_cycle = psx_sched_now();
  st.last_writes = psx_memory_map.bus_store_count;
  st.last_io = psx_io_access_count;
  psx_idle_skip_watch.activity = psx_idle_skip_activity();
  psx_idle_skip_watch.after_store = 0;
}

// -1 when no register changed, r when only r counted down by one, -2 else.
int32_t iteration_shape(const GuestContext* ctx, int32_t* delta) {
  *delta = 0;
  if (ctx->hi != st.snapshot_hi || ctx->lo != st.snapshot_lo) return kNoShape;
  int32_t changed = kNoRegisterChanges;
  for (int i = 1; i < 32; ++i) {
    if (ctx->gpr[i] == st.snapshot[i - 1]) continue;
    if (changed != kNoRegisterChanges || ctx->gpr[i] != st.snapshot[i - 1] - 1) return kNoShape;
    changed = i;
  }
  if (changed != kNoRegisterChanges) *delta = -1;
  return changed;
}

// Cycles to the next event that can raise an enabled interrupt line. The
// devices answer from their last step, which may lie behind the counter.
uint32_t next_event() {
  const uint32_t next = devices_cycles_to_next_wake(psx_memory_map.i_mask);
  const uint64_t behind = psx_sched_now() - psx_scheduler.last_stepped;
  return next > behind ? uint32_t(next - behind) : 0;
}

// The same iteration once more: after enough repeats, skip to the event.
void repeat(GuestContext* ctx, uint32_t pc, uint32_t length) {
  const uint32_t before = st.repeats;
  if (st.repeats <= kMostRepeats) ++st.repeats;
  if (before < kRepeatsBeforeSkip) return;
  const uint32_t e = next_event();
  if (length >= (e > 1 ? e : 1)) return;
  uint64_t k = (uint64_t(length) + e - 1) / length;
  const int32_t r = st.shape_reg;
  if (r > 0) {
    const uint32_t v = ctx->gpr[r];
    const uint64_t room = v != 0 ? v - 1 : 0;
    if (room < k) k = room;
  }
  if (k == 0 || k * length > kIdleSkipLongestSkip || !psx_idle_skip_enabled()) return;
  if (r > 0) ctx->gpr[r] -= uint32_t(k);
  ++st.skips;
  st.cycles_skipped += k * length;
  st.last_skip_pc = pc;
  st.last_quantum = length;
  psx_sched_charge(uint32_t(k * length));
  st.repeats = 0;
}

}  // namespace

bool psx_idle_skip_enabled() {
  if (netplay_hooks.shell_netplay_active() || savestate_hooks.savestate_selfcheck_enabled()) return false;
  resolve();
  return st.enabled == 1;
}

void psx_idle_skip_set_enabled(int32_t enabled) { set_enabled(enabled != 0); }

void psx_idle_skip_configure(bool game_idle_skip) {
  const char* value = platform_env_text("PSX_IDLE_SKIP");
  const bool from_environment = value != nullptr;
  set_enabled(from_environment ? platform_env_switch_parse(EnvSwitchStyle::on_if_one, value) : game_idle_skip);
  platform_print_stdout("varnlode: idle_skip %s%s\n", st.enabled ? "enabled" : "disabled",
                        from_environment ? " (environment override)" : "");
}

void psx_idle_skip_reset_learning(uint64_t cycle) {
  forget();
  st.shape_reg = kNoShape;
  st.last_cycle = cycle;
}

// Netplay and the self-check are asked only before a skip: learning alone
// changes nothing the guest sees.
void psx_idle_skip_check(GuestContext* ctx, uint32_t pc) {
  resolve();
  if (psx_recorder_replaying || st.enabled != 1) return;
  if (pc == 0 || psx_irq_in_exception() || psx_exec.shadow_escape || psx_exec_slice_in_progress ||
      psx_recorder_mode != kRecorderOff) {
    forget();
    return;
  }
  const uint64_t now = psx_sched_now();
  const uint64_t writes = psx_memory_map.bus_store_count;
  const uint64_t io = psx_io_access_count;
  const bool quiet = writes == st.last_writes && io == st.last_io;
  if (pc == st.last_pc && st.have_snapshot && quiet) {
    int32_t delta = 0;
    const int32_t shape = iteration_shape(ctx, &delta);
    const uint32_t length = uint32_t(now - st.last_cycle);
    if (shape == kNoShape || length == 0 || length > kIdleSkipLongestIteration) {
      clear_shape();
    } else if (length == st.shape_length && shape == st.shape_reg && delta == st.shape_delta) {
      repeat(ctx, pc, length);
    } else {
      st.shape_length = length;
      st.shape_reg = shape;
      st.shape_delta = delta;
      st.repeats = 1;
    }
    take_snapshot(ctx);
    note_time();
    return;
  }
  if (pc == st.last_pc && quiet) {
    take_snapshot(ctx);
    st.have_snapshot = 1;
  } else {
    st.last_pc = pc;
    st.have_snapshot = 0;
  }
  clear_shape();
  note_time();
}
