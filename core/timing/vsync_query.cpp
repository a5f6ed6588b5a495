// The VSync query routine's effects instruction by instruction, with the
// scoreboard steps, cycle charges and instruction fetches its translated
// form makes, so that the guest sees no difference.
#include "core/timing/vsync_query.h"

#include <cstdio>

#include "core/devices/device_table.h"
#include "core/exec/exec.h"
#include "core/hooks/cdrom.h"
#include "core/mem/load_timing.h"
#include "core/mem/timed_read.h"
#include "core/run/translated_calls.h"
#include "core/timing/timing.h"

// Takes over a call only when psx_vsync_query_run accepts it: a refusal counts its reason and
// returns 0 before any guest register changes, so the translated routine can still run. An
// accepted call may first charge a skip through event_horizon, then Replay's helpers go through
// the routine in guest order. Switches, site lists and counters all live in this one state. The
// takeover and both site lists start switched on and the any-site switch off, but func is 0 until
// psx_vsync_query_register sets it.
VsyncQueryState psx_vsync_query = {0, 0, 0, 0, 0, 1, 1, 1, 0};

namespace {

VsyncQueryState& q = psx_vsync_query;

constexpr uint32_t kGpuStatusAddress = 0x1F801814;
constexpr uint32_t kTimer1CountAddress = 0x1F801110;
constexpr uint32_t kUpperHalf = 0x80090000;

enum Reg : uint32_t { kV0 = 2, kV1 = 3, kA0 = 4, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31 };

constexpr uint32_t bit(uint32_t reg) { return 1u << reg; }

bool listed(const uint32_t* sites, uint32_t count, uint32_t ra) {
  for (uint32_t i = 0; i < count; ++i) {
    if (sites[i] == ra) return true;
  }
  return false;
}

void add_site(uint32_t* sites, uint32_t* count, uint32_t ra) {
  // A zero address, a duplicate and a site beyond the 48th are dropped without notice.
  if (ra == 0 || *count >= kVsyncQuerySites || listed(sites, *count, ra)) return;
  sites[(*count)++] = ra;
}

// During a CD-ROM load, a listed call site first charges the cycles up to
// the next interrupt-relevant event.
void event_horizon(uint32_t ra) {
  const bool regular = listed(q.horizon_sites, q.horizon_site_count, ra);
  // A site in both lists counts as regular, so the extra switch cannot hold it back and its hits
  // go to the regular counters.
  const bool extra = !regular && listed(q.extra_horizon_sites, q.extra_horizon_site_count, ra);
  if (!q.horizon_enabled || !cdrom_hooks.cdrom_load_active() ||
      !(q.horizon_any || regular || (extra && q.extra_horizon_enabled))) {
    return;
  }
  const uint32_t g = psx_vsync_horizon_cycles(psx_irq_next_event_cycles(), device_cycles_to_next_event(kSlotCdrom));
  if (g == 0) return;
  psx_sched_charge(g);
  if (extra) {
    ++q.extra_horizon_hits;
    q.extra_horizon_cycles += g;
  } else {
    ++q.horizon_hits;
    q.horizon_cycles += g;
  }
}

// One replayed instruction of each kind.
struct Replay {
  GuestContext* ctx;
  uint32_t func;

  // touched is a mask with bit n set for register n.
  void step(uint32_t touched) const { psx_load_delay_instruction_step(ctx, touched); }
  // A fetch whose line is cached costs nothing, as in translated code.
  void fetch(uint32_t offset) const {
    const uint32_t pc = func + offset;
    // The tag index is the word's place in a 4 KB window and the tag is the whole pc: 0x80012340
    // looks at entry 0x340 / 4 = 208.
    if (psx_icache_tags()[(pc & 0xFFC) / 4] != pc) psx_icache_fetch(ctx, pc);
  }
  void lui(uint32_t reg) const {
    step(bit(reg));
    ctx->gpr[reg] = kUpperHalf;
  }
  uint32_t load(uint32_t target, uint32_t base, uint32_t address) const {
    // The caller passes the complete address; base only names the register for the load's timing.
    // The result is returned, and the caller puts it in the register.
    return psx_mem_read32_timed_inline(ctx, address, target, bit(base));
  }
  void store(uint32_t offset, uint32_t reg, uint32_t address) const {
    step(bit(reg) | bit(kSp));
    // Set ahead of the write, so that whatever the write sets off sees this store's pc.
    last_store_pc = func + offset;
    ctx->write32(address, ctx->gpr[reg]);
  }
  void move_sp(int32_t delta) const {
    step(bit(kSp));
    ctx->gpr[kSp] += uint32_t(delta);
  }
};

}  // namespace

uint32_t psx_vsync_horizon_cycles(uint32_t next_event, uint32_t cdrom_next_event) {
  // With 40 and 5000 the CD-ROM's 5000 is taken; with 40 and 30 the 40 stays and the result is 0.
  // A first value of 2000000 also gives 0, as the CD-ROM stands in only for one that is too short.
  uint32_t g = next_event;
  if (g < kVsyncHorizonShortest && cdrom_next_event >= kVsyncHorizonShortest && cdrom_next_event <= 0xFFFFFFFE) {
    g = cdrom_next_event;
  }
  return g >= kVsyncHorizonShortest && g <= kVsyncHorizonLongest ? g : 0;
}

void psx_vsync_query_register(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  q.func = func;
  psx_exec_forget_kept_calls();  // they skip asking whether they are the routine
  q.counter_addr = counter_addr;
  q.gpustat_ptr_addr = gpustat_ptr_addr;
  q.timer1_ptr_addr = timer1_ptr_addr;
  q.timer1_cache_addr = timer1_cache_addr;
}

int psx_vsync_query_run(GuestContext* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                        uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  ++q.calls;
  // An argument other than -1 is counted as fallback_mode too, together with the switch being off.
  if (!q.enabled || ctx->gpr[kA0] != 0xFFFFFFFF) {
    ++q.fallback_mode;
    return 0;
  }
  if (psx_exec_slice_in_progress) {
    ++q.fallback_diagnostic;
    return 0;
  }
  // The replay charges its device loads at these two fixed addresses, so the pointers in guest RAM
  // must hold exactly them.
  if (ctx->read32(gpustat_ptr_addr) != kGpuStatusAddress || ctx->read32(timer1_ptr_addr) != kTimer1CountAddress) {
    ++q.fallback_layout;
    return 0;
  }
  ++q.handled;
  // Comes after the last refusal: cycles charged here would otherwise be added to a call that then
  // runs translated.
  event_horizon(ctx->gpr[kRa]);

  const Replay r{ctx, func};
  uint32_t* gpr = ctx->gpr;
  r.fetch(0x00);
  r.lui(kV0);
  gpr[kV0] = r.load(kV0, kV0, gpustat_ptr_addr);
  r.lui(kV1);
  gpr[kV1] = r.load(kV1, kV1, timer1_ptr_addr);
  r.fetch(0x10);
  // The stack pointer moves before the stores, whose offsets count from the lowered value: from
  // 0x801FFF00 it goes to 0x801FFEE0, and ra is saved at 0x801FFEF8.
  r.move_sp(-32);
  r.store(0x14, kRa, gpr[kSp] + 24);
  r.store(0x18, kS1, gpr[kSp] + 20);
  r.store(0x1C, kS0, gpr[kSp] + 16);
  // The device loads are timed but not made: their values are dead.
  r.fetch(0x20);
  psx_load_delay_charge32(ctx, kGpuStatusAddress, kS0, bit(kV0));
  gpr[kS0] = 0;
  psx_load_delay_charge32(ctx, kTimer1CountAddress, kV0, bit(kV1));
  gpr[kV0] = 0;
  r.lui(kV1);
  gpr[kV1] = r.load(kV1, kV1, timer1_cache_addr);
  r.fetch(0x30);
  r.step(bit(kV0) | bit(kV1));
  // v0 is the 0 put in place of the timer count, so a cached 0x1234 leaves 0xEDCC in s1. Neither
  // value outlives the call: v0 takes the counter and s1 is restored from the stack.
  gpr[kV0] -= gpr[kV1];
  r.step(bit(kA0));
  r.step(bit(kV0) | bit(kS1));
  gpr[kS1] = gpr[kV0] & 0xFFFF;
  // Each interrupt service names the instruction about to run and comes before that instruction's
  // fetch.
  psx_irq_service_at(ctx, func + 0x40);
  r.fetch(0x40);
  r.lui(kV0);
  // This is the routine's result. It is read after the service above, so a count changed there is
  // the one returned.
  gpr[kV0] = r.load(kV0, kV0, counter_addr);
  r.step(0);
  r.step(0);
  // The replay goes straight from the block at 0x40 to the one at 0x130; nothing between them is
  // fetched or charged.
  psx_irq_service_at(ctx, func + 0x130);
  r.fetch(0x130);
  // The saved registers are read back from guest memory, with their load timing, while the stack
  // pointer is still lowered.
  gpr[kRa] = r.load(kRa, kSp, gpr[kSp] + 24);
  gpr[kS1] = r.load(kS1, kSp, gpr[kSp] + 20);
  gpr[kS0] = r.load(kS0, kSp, gpr[kSp] + 16);
  r.move_sp(32);
  r.fetch(0x140);
  r.step(bit(kRa));
  r.step(0);
  // Copied before the last service and written to pc after it, so execution resumes at the
  // routine's own return address whatever the service leaves in the registers.
  const uint32_t ra = gpr[kRa];
  psx_irq_service_at(ctx, ra);
  ctx->pc = ra;
  return 1;
}

void psx_vsync_query_add_site(uint32_t ra) { add_site(q.horizon_sites, &q.horizon_site_count, ra); }
void psx_vsync_query_add_extra_site(uint32_t ra) {
  add_site(q.extra_horizon_sites, &q.extra_horizon_site_count, ra);
}

// The setters turn a nonzero value into 1 and return the setting now in force.
int psx_vsync_query_set_enabled(int value) { return int(q.enabled = value != 0); }
int psx_vsync_query_set_horizon(int value) { return int(q.horizon_enabled = value != 0); }
int psx_vsync_query_set_extra_horizon(int value) { return int(q.extra_horizon_enabled = value != 0); }
int psx_vsync_query_set_horizon_any(int value) { return int(q.horizon_any = value != 0); }

void psx_vsync_query_status_json(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  // Writes members without enclosing braces, for the caller to place in an object; a buffer that
  // is too small gets a cut-off but terminated text.
  std::snprintf(buffer, size_t(size),
                "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                int(q.enabled), int(q.horizon_enabled), int(q.extra_horizon_enabled), int(q.horizon_any),
                static_cast<unsigned long long>(q.calls), static_cast<unsigned long long>(q.handled),
                static_cast<unsigned long long>(q.fallback_mode), static_cast<unsigned long long>(q.fallback_diagnostic),
                static_cast<unsigned long long>(q.fallback_layout), q.horizon_site_count,
                static_cast<unsigned long long>(q.horizon_hits), static_cast<unsigned long long>(q.horizon_cycles),
                q.extra_horizon_site_count, static_cast<unsigned long long>(q.extra_horizon_hits),
                static_cast<unsigned long long>(q.extra_horizon_cycles));
}

void psx_vsync_hle_horizon_stats(uint64_t* hits, uint64_t* cycles) {
  // Adds regular and extra sites together; either pointer may be null.
  if (hits) *hits = q.horizon_hits + q.extra_horizon_hits;
  if (cycles) *cycles = q.horizon_cycles + q.extra_horizon_cycles;
}
