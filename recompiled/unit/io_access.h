// A fast path's byte loads and its accesses off RAM: the byte load's charge
// and its late turn, and the I/O loads and stores through the general code
// or straight to a port known at translation.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/devices/io_cells.h"
#include "core/mem/io_wait.h"
#include "core/mem/timed_read.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"
#include "recompiled/unit/fast_guard.h"
#include "recompiled/unit/general_code.h"
#include "recompiled/unit/inline.h"

namespace {

// A byte load's charges on the fast path, charging plain, as the runtime's
// load charge makes them: the batch and `owed` cycles (the step's and the
// bus time among them) fold into the counter at once; the guard found no
// extra poll cycles. True when events fell due: rec_unit_load_late then
// runs them and makes the load, and the general code goes on after it.
REC_INLINE bool rec_unit_load_due(uint32_t owed) {
  EventScheduler& s = psx_scheduler;
  s.cycle += s.batch + owed;
  s.batch = 0;
  s.batch_limit = 0;
  return psx_sched_deadline_reached(s.cycle);
}

// The rest of a byte load (`kOp`, its word) whose charge found events due:
// they run, then the read, the register and the hook, as the runtime's byte
// load makes them.
template <uint32_t kOp>
[[gnu::cold, gnu::noinline]] void rec_unit_load_late(GuestContext* ctx, uint32_t word, uint32_t address) {
  psx_sched_run_events();
  const uint32_t b = rec_unit_ram8(address);
  const uint32_t v = kOp == 0x20 ? uint32_t(int32_t(int8_t(b))) : b;
  const uint32_t rt = (word >> 16) & 31;
  if (rt == 0) return;
  ctx->gpr[rt] = v;
  pgxp_cpu_load(ctx, word, address, v);
}

// After an I/O access of a fast path (the general code's own timed load or
// store, which may run events and change device and interrupt state): the
// words the block's guard found still hold. Events and devices could change
// any of them. Nothing since is known quiet.
template <bool kLoads, bool kStores>
[[gnu::noinline]] bool rec_unit_io_kept(const GuestContext* ctx) {
  return rec_unit_plain() && rec_unit_fast_roads<kLoads, kStores>(ctx);
}

// What an I/O load of a fast path leaves once its register is written (below).
template <bool kLoads, bool kStores>
REC_INLINE bool rec_unit_io_load_left(GuestContext* ctx, uint32_t latency, RecCalm& calm) {
  calm &= ~kRecCalmQuiet;
  return ctx->load_latency == latency && rec_unit_io_kept<kLoads, kStores>(ctx);
}

// An I/O load of a fast path (`kWord`), the context brought up to date
// before it: the general code's load with its step, bus time and event
// point. True when the fast path may go on: the load left the latency
// `latency` that translation expects of its port, and the guard's words hold.
template <uint32_t kWord, bool kLoads, bool kStores>
REC_INLINE bool rec_unit_io_load(GuestContext* ctx, uint32_t address, uint32_t latency, RecCalm& calm) {
  rec_unit_load<(kWord >> 26)>(ctx, kWord, address);
  return rec_unit_io_load_left<kLoads, kStores>(ctx, latency, calm);
}

// The same for a word load that translation found to read GPUREAD: while
// the address is still the port's at run time, straight to the port's timed
// read from the load's one base register, with no RAM test and no decode of
// the word; any other address takes rec_unit_io_load's road.
template <uint32_t kWord, bool kLoads, bool kStores>
REC_INLINE bool rec_unit_gpuread_load(GuestContext* ctx, uint32_t address, uint32_t latency, RecCalm& calm) {
  static_assert(kWord >> 26 == 0x23, "a word load");
  if (!psx_mem_read_is_gpuread(address)) [[unlikely]] {
    return rec_unit_io_load<kWord, kLoads, kStores>(ctx, address, latency, calm);
  }
  const uint32_t v = psx_mem_read32_gpuread_timed(ctx, (kWord >> 16) & 31, (kWord >> 21) & 31);
  rec_unit_load_write(ctx, kWord, address, v);
  return rec_unit_io_load_left<kLoads, kStores>(ctx, latency, calm);
}

// The same for a halfword load that translation found to read the register
// `kPort` of the device window (pads' and serial status polls): while the
// address is still the port's at run time, straight to the port's timed
// read with its cell's reader and its wait known, from the load's one base
// register; any other address takes rec_unit_io_load's road.
template <uint32_t kWord, uint32_t kPort, bool kLoads, bool kStores>
REC_INLINE bool rec_unit_port_load(GuestContext* ctx, uint32_t address, RecCalm& calm) {
  constexpr uint32_t kOp = kWord >> 26;
  static_assert(kOp == 0x21 || kOp == 0x25, "a halfword load");
  static_assert(device_io_halfword(kPort), "a halfword of the device window");
  constexpr uint32_t kLatency = psx_io_load_latency(kPort, 2);
  if (!psx_mem_read_is_port(address, kPort)) [[unlikely]] {
    return rec_unit_io_load<kWord, kLoads, kStores>(ctx, address, kLatency, calm);
  }
  const uint32_t h = psx_mem_read16_port_timed(ctx, psx_io_read16_cell_reader(kPort), kPort,
                                               psx_io_wait_cycles(kPort, 2), (kWord >> 16) & 31, (kWord >> 21) & 31);
  rec_unit_load_write(ctx, kWord, address, kOp == 0x21 ? uint32_t(int32_t(int16_t(h))) : h & 0xFFFFu);
  return rec_unit_io_load_left<kLoads, kStores>(ctx, kLatency, calm);
}

// The same for an I/O store at `pc`, its step made and the context brought
// up to date before it.
template <uint32_t kWord, bool kLoads, bool kStores>
REC_INLINE bool rec_unit_io_store(GuestContext* ctx, uint32_t pc, uint32_t address, RecCalm& calm) {
  rec_unit_store<(kWord >> 26)>(ctx, kWord, pc, address);
  calm &= ~kRecCalmQuiet;
  return rec_unit_io_kept<kLoads, kStores>(ctx);
}

// The I/O accesses as the generated code writes them, the guard's kinds
// of words (`loads`, `stores`) after the access's word.
#define REC_IO_LOAD(word, loads, stores, address, latency) \
  rec_unit_io_load<word, loads, stores>(ctx, address, latency, calm)
#define REC_GPUREAD_LOAD(word, loads, stores, address, latency) \
  rec_unit_gpuread_load<word, loads, stores>(ctx, address, latency, calm)
// `port` the register's offset in the device window.
#define REC_PORT_LOAD(word, loads, stores, address, port) \
  rec_unit_port_load<word, kDeviceIoBase + port, loads, stores>(ctx, address, calm)
#define REC_IO_STORE(word, loads, stores, pc, address) rec_unit_io_store<word, loads, stores>(ctx, pc, address, calm)

}  // namespace
