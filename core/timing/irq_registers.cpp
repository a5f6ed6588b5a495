// The interrupt controller's registers: I_STAT (acknowledge only) and I_MASK
// with its trace, and its entry of the device table.
#include <atomic>
#include <cstdlib>

#include "core/devices/device_table.h"
#include "core/devices/register_lanes.h"
#include "core/hooks/devices.h"
#include "core/mem/mem.h"
#include "core/relaxed.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

namespace {

GuestMemoryMap& m = psx_memory_map;

// I_STAT and I_MASK are one 8-byte window.
static_assert(kIMaskAddress == kIStatAddress + 4);

// Written as a circle: `position` is the slot the next store takes, so once `total` passes
// kImaskTraceEntries it is also the oldest entry.
struct ImaskTrace {
  ImaskTraceEntry* ring;  // allocated on first use
  int32_t position;
  uint32_t total;
  uint32_t bit7_sets;
  uint32_t bit7_clears;
};
ImaskTrace imask_trace;
std::atomic<uint64_t> vblank_acks;  // read by the shell reports and the watchdog

// Null when the allocation fails; the next call then tries again, so callers have to test the
// result.
ImaskTraceEntry* imask_ring() {
  if (!imask_trace.ring) {
    imask_trace.ring = static_cast<ImaskTraceEntry*>(std::calloc(kImaskTraceEntries, sizeof(ImaskTraceEntry)));
  }
  return imask_trace.ring;
}

// Bits outside the written lanes and above the eleven lines are forced to 1 in the AND, so they
// keep their value, and no store can raise a line. With 0x109 pending, a byte store of 0xFE in
// lane 0xFF leaves 0x108.
void istat_acknowledge(uint32_t lane_value, uint32_t lane_mask) {
  uint32_t before = m.i_stat;
  m.i_stat &= (lane_value & lane_mask) | ~lane_mask | 0xFFFFF800;
  // Counts only a pending bit 0 going clear; acknowledging it again adds nothing.
  if ((before & 1) && !(m.i_stat & 1)) relaxed_bump(vblank_acks);
  psx_irq_update_cause();
}

void note_istat_read() {
  if (!psx_scheduler.renderpass_active) devices_hooks.sio_tick_ack(0);
}

bool is_register(uint32_t address) { return address == kIStatAddress || address == kIMaskAddress; }

// A word access reaches a register only at its own address.
uint32_t read_word(uint32_t address) { return is_register(address) ? psx_irq_read_register(address) : 0; }
void write_word(uint32_t address, uint32_t value) {
  if (is_register(address)) psx_irq_write_register(address, value, 0xFFFFFFFF, 32);
}
template <uint32_t Width>
void write_lanes(uint32_t address, uint32_t lane_value, uint32_t lanes) {
  psx_irq_write_register(address, lane_value, lanes, Width);
}

}  // namespace

constinit const DeviceEntry kInterruptsDevice = {
    .name = "interrupts",
    .registers = {kIStatAddress, kIMaskAddress + 4, read_word, word_lanes_read16<psx_irq_read_register, ~3u>,
                  word_lanes_read8<psx_irq_read_register, ~3u>, write_word, word_lanes_write16<write_lanes<16>, ~3u>,
                  word_lanes_write8<write_lanes<8>, ~3u>},
    .reset = psx_irq_reset,
};

// Any address but I_STAT reads as I_MASK, so the caller has to filter, as read_word does.
uint32_t psx_irq_read_register(uint32_t address) {
  if (address == kIStatAddress) {
    note_istat_read();
    return m.i_stat;
  }
  return m.i_mask;
}

void psx_irq_write_register(uint32_t address, uint32_t lane_value, uint32_t lanes, uint32_t width) {
  if (address == kIStatAddress) {
    istat_acknowledge(lane_value, lanes);
  } else {
    psx_irq_write_imask(lane_value, lanes, width);
  }
}

void psx_irq_write_imask(uint32_t value, uint32_t lanes, uint32_t width) {
  uint32_t old = m.i_mask;
  // Takes the written lanes from `value` and the rest from `old`: old 0x10D, value 0x80 and lanes
  // 0xFF give 0x180, which counts as setting bit 7.
  uint32_t now = (((old ^ value) & lanes) ^ old) & kIrqLinesMask;
  m.i_mask = now;
  bool set7 = !(old & 0x80) && (now & 0x80);
  bool cleared7 = (old & 0x80) && !(now & 0x80);
  // Without a ring only the record is lost; the counts and the position still advance.
  if (ImaskTraceEntry* ring = imask_ring()) {
    ring[imask_trace.position] = {old, now, last_function_key, last_store_pc, uint8_t(width), uint8_t(set7),
                                  uint8_t(cleared7), uint8_t(psx_irq_in_exception())};
  }
  if (set7) ++imask_trace.bit7_sets;
  if (cleared7) ++imask_trace.bit7_clears;
  imask_trace.position = (imask_trace.position + 1) % int32_t(kImaskTraceEntries);
  ++imask_trace.total;
  devices_hooks.sio_card_trace_note_imask(old, now);
  // Has to follow the store to I_MASK: a newly enabled pending line must take back the quiet word,
  // or inline refusals would go on passing it over.
  psx_irq_update_cause();
}

uint32_t psx_irq_imask_bit7_sets() { return imask_trace.bit7_sets; }
uint32_t psx_irq_imask_bit7_clears() { return imask_trace.bit7_clears; }

// Either pointer may be null. The ring returned is the live one, its newest entry just before
// `position`, wrapping at 0.
const ImaskTraceEntry* psx_irq_imask_trace(int32_t* position, uint32_t* total) {
  if (position) *position = imask_trace.position;
  if (total) *total = imask_trace.total;
  return imask_ring();
}

uint64_t psx_io_vblank_ack_count() { return relaxed_get(vblank_acks); }
