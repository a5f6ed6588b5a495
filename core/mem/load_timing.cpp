// What a load costs: the scoreboard step, the bus access time per region and
// the charge through the clock scale.
#include <array>

#include "core/exec/translated_words.h"
#include "core/mem/gpu_data_read.h"
#include "core/mem/io_wait.h"
#include "core/mem/mem.h"
#include "core/mem/polled_read.h"
#include "core/mem/ram_store.h"  // dma_activity
#include "core/mem/timed_read.h"
#include "platform/platform.h"

namespace {

// Environment switches, each read once.
[[gnu::always_inline]] inline bool mmio_wait_switch() {
  static constinit VarnlodeV4::EnvSwitch mmio_wait{"PSX_MMIO_WAIT", EnvSwitchStyle::default_on};
  return mmio_wait.enabled();
}

constexpr bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a < hi; }

// The wait by access size (byte, halfword, word) and register word, in
// cycles, so that a load looks it up with no branch on the class.
constexpr auto kWaitTable = [] {
  std::array<std::array<uint8_t, (kIoWaitTableEnd - kIoBase) / 4>, 3> table{};
  for (uint32_t size_index = 0; size_index < 3; ++size_index) {
    for (uint32_t i = 0; i < table[size_index].size(); ++i) {
      table[size_index][i] = uint8_t(psx_io_wait_of(psx_io_wait_class(kIoBase + i * 4), 1u << size_index));
    }
  }
  return table;
}();

// The GPU's ports' wait, for the GPUREAD word's step.
constexpr uint32_t kGpuReadWait = psx_io_wait_cycles(kGpuReadAddress, 4);

[[gnu::always_inline]] inline uint32_t wait_cycles(uint32_t a, uint32_t size) {
  if (!in(a, kIoBase, kIoWaitTableEnd)) return 0;
  if (!mmio_wait_switch()) return 0;
  return kWaitTable[size >> 1][(a - kIoBase) / 4];
}

// The wait switch as a word once a port load has read it, -1 before: the
// quiet passes then look it up with no call, which would make them save
// registers, and leave the first load to the stepped ones.
int32_t io_wait_switch = -1;
void read_io_wait_switch() { io_wait_switch = mmio_wait_switch(); }

// Straight RAM reads are allowed while nothing needs to see the access.
bool direct_ram_allowed(uint32_t address) {
  return address < 0xC0000000 && !dbg_ram_read_trace_armed && dma_activity.depth == 0 && !psx_recorder_mode &&
         (address & 0x1FFFFFFF) < kRamStoreBytes;
}

}  // namespace

int32_t psx_load_delay_cached = -1;
int32_t psx_poll_proof_cached = -1;

int32_t psx_poll_proof_cycles() {
  if (psx_poll_proof_cached < 0) {
    static constinit VarnlodeV4::EnvNumber poll_proof{"PSX_POLL_PROOF", 0, 0, 0x7FFFFFFF};
    psx_poll_proof_cached = int32_t(poll_proof.value());
    psx_exec_set_fast_off(kFastOffPollProof, psx_poll_proof_cached != 0);
  }
  return psx_poll_proof_cached;
}

int32_t psx_load_delay_enabled() {
  if (psx_load_delay_cached < 0) {
    static constinit VarnlodeV4::EnvSwitch load_delay{"PSX_LOAD_DELAY", EnvSwitchStyle::default_on};
    psx_load_delay_cached = load_delay.enabled();
    psx_exec_set_fast_off(kFastOffLoadDelay, psx_load_delay_cached <= 0);
  }
  return psx_load_delay_cached;
}

void psx_mem_charge_cycles(uint32_t n) { psx_sched_charge(n); }

void psx_mem_bus_timing(GuestContext* ctx, uint32_t a, uint32_t size, uint32_t base, uint32_t target) {
  if (a < kRamStoreBytes) return psx_mem_bus_timing_ram(ctx, base, target);
  ctx->load_delay[ctx->load_delay_cursor] = 0;
  ctx->load_delay_cursor = 0;
  if ((a & 0x1FFFFC00) == kScratchpadBase) {
    ctx->load_latency = 0;
    ctx->load_pending_target = uint8_t(target);
    return;
  }
  uint32_t w = wait_cycles(a, size);
  ctx->load_latency = base + w;
  uint32_t c = base + w + (ctx->load_last_target == kLoadNoTarget ? 2 : 0);
  psx_mem_charge_cycles_scaled(c);
  ctx->load_pending_target = uint8_t(target);
}

void psx_load_delay_step_ram_full(GuestContext* ctx, uint32_t target, uint32_t reg_mask) {
  if (psx_load_delay_cached == 0 || (psx_load_delay_cached < 0 && !psx_load_delay_enabled())) return;
  const RamLoadStepInputs in = psx_load_delay_ram_step_inputs(ctx, target);
  psx_load_delay_ram_step_write<false>(ctx, in, target, reg_mask);
  psx_sched_charge_load(in.window == 0, psx_load_delay_ram_step_cycles(in));
  int32_t poll_proof = psx_poll_proof_cached >= 0 ? psx_poll_proof_cached : psx_poll_proof_cycles();
  if (poll_proof > 0) psx_mem_charge_cycles_scaled(uint32_t(poll_proof));
}

void psx_load_delay_step(GuestContext* ctx, uint32_t address, uint32_t size, uint32_t target, uint32_t reg_mask) {
  if (!psx_load_delay_enabled()) return;
  psx_load_delay_load_step(ctx, target, reg_mask);
  psx_mem_bus_timing(ctx, address & 0x1FFFFFFF, size, 2, target);
}

namespace {

// An I/O register load goes to the register dispatch straight while no
// recording has to see the read on its way through the bus.
bool unrecorded(uint32_t address) {
  return address < 0xC0000000 && !(psx_recorder_mode | overlay_datashard_recording);
}
bool io_direct(uint32_t address) { return unrecorded(address) && in(address & 0x1FFFFFFF, kIoBase, kIoEnd); }

// The clock after an I/O load's inline step below, while charging is plain.
[[gnu::always_inline]] inline uint64_t io_step_cycle(const RamLoadStepInputs& in, uint32_t wait) {
  const EventScheduler& s = psx_scheduler;
  const uint32_t access = 2 + wait + (in.retired == kLoadNoTarget ? 2 : 0);
  return s.cycle + s.batch + (in.window == 0) + access;
}

// An I/O load's step and bus timing, with `wait` the device's wait, in one
// pass over the scoreboard, as a RAM load's inline step makes them, while
// charging is plain and the load's end is before the deadline: the batch,
// the step's cycle and the access land on the clock in one add. Whether the
// inline step covers the load, with `cycle` the clock after it.
[[gnu::always_inline]] inline bool io_step_end(const RamLoadStepInputs& in, uint32_t wait, uint64_t& cycle) {
  if (psx_scheduler.charge_special != 0) [[unlikely]] return false;
  cycle = io_step_cycle(in, wait);
  return cycle < psx_scheduler.deadline;
}

// The step's writes once io_step_end covered it. `reads` as the RAM step's.
template <bool kOneRegister = false>
[[gnu::always_inline]] inline void io_step_write(GuestContext* ctx, const RamLoadStepInputs& in, uint32_t target,
                                                 uint32_t reads, uint32_t wait) {
  psx_load_delay_ram_step_write<kOneRegister>(ctx, in, target, reads);
  ctx->load_latency = 2 + wait;  // the port's, not RAM's
}

// The step of an I/O load inline. False when it changed nothing.
[[gnu::always_inline]] inline bool try_step_io(GuestContext* ctx, uint32_t target, uint32_t reg_mask, uint32_t wait) {
  const int32_t enabled = psx_load_delay_cached;
  if (enabled == 0) return true;
  if (enabled != 1) [[unlikely]] return false;
  const RamLoadStepInputs in = psx_load_delay_ram_step_inputs(ctx, target);
  uint64_t cycle;
  if (!io_step_end(in, wait, cycle)) [[unlikely]] return false;
  io_step_write(ctx, in, target, reg_mask, wait);
  EventScheduler& s = psx_scheduler;
  s.batch = 0;
  s.batch_limit = 0;
  s.cycle = cycle;
  return true;
}

// The step of a quiet I/O load and its read's event check in one: with the
// load delay on, when the step is inline and the check at the load's end
// would only count down, both land on the clock at once. What the step and
// then the check would leave; false when it changed nothing, for the two in
// turn.
template <bool kOneRegister = false>
[[gnu::always_inline]] inline bool try_step_io_quiet(GuestContext* ctx, uint32_t target, uint32_t reads,
                                                     uint32_t wait) {
  if (psx_load_delay_cached != 1 || !psx_sched_event_read_may_count_down()) [[unlikely]] return false;
  const RamLoadStepInputs in = psx_load_delay_ram_step_inputs(ctx, target);
  const uint64_t cycle = io_step_cycle(in, wait);
  if (!psx_sched_event_read_counts_down_to(cycle)) [[unlikely]] return false;
  // The clock before the scoreboard, so that the cycle is not live across it.
  psx_sched_event_read_land(cycle);
  io_step_write<kOneRegister>(ctx, in, target, reads, wait);
  return true;
}

// The step of an I/O load of size bytes at address.
[[gnu::always_inline]] inline void step_io(GuestContext* ctx, uint32_t address, uint32_t size, uint32_t target, uint32_t reg_mask) {
  if (!try_step_io(ctx, target, reg_mask, wait_cycles(address & 0x1FFFFFFF, size))) [[unlikely]] {
    psx_load_delay_step(ctx, address, size, target, reg_mask);
  }
}

// A GPUREAD load after the load's full step.
[[gnu::noinline]] uint32_t read32_gpu_data_fully_stepped(GuestContext* ctx, uint32_t address, uint32_t target,
                                                         uint32_t reg_mask) {
  read_io_wait_switch();
  psx_load_delay_step(ctx, address, 4, target, reg_mask);
  return psx_io_read_gpu_data();
}

// A GPUREAD load once a load has read the wait switch, but for the one pass
// below: out of line, so that the pass keeps a small frame.
[[gnu::noinline]] uint32_t read32_gpu_data_stepped(GuestContext* ctx, uint32_t address, uint32_t target,
                                                   uint32_t reg_mask) {
  if (!try_step_io(ctx, target, reg_mask, kGpuReadWait & -uint32_t(io_wait_switch))) [[unlikely]] {
    return read32_gpu_data_fully_stepped(ctx, address, target, reg_mask);
  }
  return psx_io_read_gpu_data();
}

// A GPUREAD load: VRAM read-back loops make it word after word, and with
// its inline step done it keeps nothing of the load's. With no read
// observer the GPU's reader ends it, so that it needs no frame and lies in
// the word load itself; an observer takes the step and the check in turn.
// `reads` as the RAM step's: the mask of the registers the load reads or,
// with kOneRegister, the one register. The port's address whatever the
// segment: the steps read no more of it.
template <bool kOneRegister>
[[gnu::always_inline]] inline uint32_t read32_gpu_data_timed(GuestContext* ctx, uint32_t target, uint32_t reads) {
  const int32_t wait_on = io_wait_switch;
  const auto reg_mask = [reads] { return kOneRegister ? 1u << reads : reads; };
  if (wait_on < 0) [[unlikely]] return read32_gpu_data_fully_stepped(ctx, kGpuReadAddress, target, reg_mask());
  // A render pass keeps the pass off: the guarded read makes its check. The
  // reader is read from its cell again after the pass, which writes no cell,
  // so that it is not kept across the pass.
  if (psx_io_gpu_data_cell_reader() && !debug_hooks.dbg_mmio_read_trace &&
      try_step_io_quiet<kOneRegister>(ctx, target, reads, kGpuReadWait & -uint32_t(wait_on))) [[likely]] {
    ++psx_io_access_count;
    return psx_io_gpu_data_cell_reader()();
  }
  return read32_gpu_data_stepped(ctx, kGpuReadAddress, target, reg_mask());
}

// Every other word load: I/O through the dispatch, the rest through the bus.
[[gnu::noinline]] uint32_t read32_timed_elsewhere(GuestContext* ctx, uint32_t address, uint32_t target,
                                                  uint32_t reg_mask) {
  if (io_direct(address)) {
    step_io(ctx, address, 4, target, reg_mask);
    return psx_io_read32(address & 0x1FFFFFFF);
  }
  psx_load_delay_step(ctx, address, 4, target, reg_mask);
  return psx_mem_read32(address);
}

}  // namespace

uint32_t psx_mem_read32_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
  if (psx_mem_read_is_gpuread(address)) return read32_gpu_data_timed<false>(ctx, target, reg_mask);
  return read32_timed_elsewhere(ctx, address, target, reg_mask);
}

uint32_t psx_mem_read32_gpuread_timed(GuestContext* ctx, uint32_t target, uint32_t base) {
  return read32_gpu_data_timed<true>(ctx, target, base);
}

namespace {

// Every halfword load but a quiet port's in one pass, out of line so that
// the pass keeps a small frame.
[[gnu::noinline]] uint32_t read16_timed_stepped(GuestContext* ctx, uint32_t address, uint32_t target,
                                                uint32_t reg_mask) {
  read_io_wait_switch();
  if (io_direct(address)) {
    step_io(ctx, address, 2, target, reg_mask);
    return psx_io_read16_polled(address & 0x1FFFFFFF);
  }
  psx_load_delay_step(ctx, address, 2, target, reg_mask);
  return psx_mem_read16(address);
}

// A halfword load of the register `port`, `read_if_quiet` its cell's quiet
// reader or null: while there is one, the step and the event check in one
// pass and the reader; else the stepped road from `address`. `wait_of()`
// is the port's wait with the wait switch on, looked up only for the pass.
// `reads` as the RAM step's.
template <bool kOneRegister, typename WaitOf>
[[gnu::always_inline]] inline uint32_t read16_port_timed(GuestContext* ctx, uint32_t address, uint32_t port,
                                                         QuietRead16 read_if_quiet, WaitOf wait_of, uint32_t target,
                                                         uint32_t reads) {
  const int32_t wait_on = io_wait_switch;
  const auto reg_mask = [reads] { return kOneRegister ? 1u << reads : reads; };
  // A render pass keeps the pass off: the guarded read makes its check.
  if (!read_if_quiet || wait_on < 0) [[unlikely]] return read16_timed_stepped(ctx, address, target, reg_mask());
  const uint32_t wait = wait_on ? wait_of() : 0;
  // The port as the address, which the stepped road reads no more of than
  // its port once its reader was found: so the address is not kept across
  // the pass.
  if (!try_step_io_quiet<kOneRegister>(ctx, target, reads, wait)) [[unlikely]] {
    return read16_timed_stepped(ctx, port, target, reg_mask());
  }
  return psx_io_read16_quiet_with(read_if_quiet, port);
}

}  // namespace

uint32_t psx_mem_read16_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
  const uint32_t port = address & 0x1FFFFFFF;
  const QuietRead16 read_if_quiet = io_direct(address) ? psx_io_read16_cell_reader(port) : nullptr;
  const auto wait_of = [port] { return in(port, kIoBase, kIoWaitTableEnd) ? kWaitTable[1][(port - kIoBase) / 4] : 0u; };
  return read16_port_timed<false>(ctx, address, port, read_if_quiet, wait_of, target, reg_mask);
}

uint32_t psx_mem_read16_port_timed(GuestContext* ctx, QuietRead16 read_if_quiet, uint32_t port, uint32_t wait,
                                   uint32_t target, uint32_t base) {
  return read16_port_timed<true>(ctx, port, port, read_if_quiet, [wait] { return wait; }, target, base);
}

uint32_t psx_mem_read8_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
  if (direct_ram_allowed(address)) {
    psx_load_delay_step_ram(ctx, target, reg_mask);
    return psx_memory_map.ram[address & psx_memory_map.ram_mask];
  }
  if (io_direct(address)) {
    step_io(ctx, address, 1, target, reg_mask);
    return psx_io_read8_polled(address & 0x1FFFFFFF);
  }
  psx_load_delay_step(ctx, address, 1, target, reg_mask);
  return psx_mem_read8(address);
}

void psx_load_delay_charge32(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
  psx_load_delay_step(ctx, address, 4, target, reg_mask);
}

uint32_t psx_mem_read32_cop2(GuestContext* ctx, uint32_t address) {
  psx_mem_bus_timing(ctx, address & 0x1FFFFFFF, 4, 1, kLoadNoTarget);
  uint32_t p = address & psx_memory_map.ram_mask;
  if (direct_ram_allowed(address) && p <= psx_memory_map.ram_mask - 3) return psx_load32(psx_memory_map.ram + p);
  return psx_mem_read32(address);
}
