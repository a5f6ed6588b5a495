#include "core/devices/device_table.h"

#include "core/timing/scheduler.h"
#include "core/timing/vblank.h"

#include <algorithm>
#include <cassert>
#include <iterator>

DeviceEntry device_table[kDeviceSlots] = {
    {}, {}, {}, kRootCountersDevice, kVblankDevice, kSpuSamplesDevice, kInterruptsDevice, {}, {}, {},
};

namespace {

// The lists keep the orders the machine has always used. The CD-ROM
// controller has no reset in the list: main resets it together with
// mounting the disc.
constexpr DeviceSlot kResetOrder[] = {kSlotDma, kSlotMdec, kSlotRootCounters, kSlotInterrupts, kSlotSio, kSlotSpu};
constexpr DeviceSlot kSectionOrder[] = {kSlotSpu, kSlotCdrom, kSlotDma, kSlotSio, kSlotMdec};
constexpr DeviceSlot kSnapshotOrder[] = {kSlotDma, kSlotMdec, kSlotSpu, kSlotSio, kSlotCdrom};

constexpr uint32_t kMostSections = 16;

struct Lists {
  DeviceReset resets[std::size(kResetOrder)];
  uint32_t reset_count;
  DeviceSection sections[kMostSections];
  uint32_t section_count;
  DeviceSnapshot snapshots[std::size(kSnapshotOrder)];
  uint32_t snapshot_count;
};

Lists make_lists() {
  Lists l{};
  for (DeviceSlot slot : kResetOrder) {
    const DeviceEntry& d = device_table[slot];
    if (d.reset) l.resets[l.reset_count++] = {d.name, d.reset};
  }
  for (DeviceSlot slot : kSectionOrder) {
    for (const DeviceSection& s : device_table[slot].sections) {
      if (l.section_count < kMostSections) l.sections[l.section_count++] = s;
    }
  }
  for (DeviceSlot slot : kSnapshotOrder) {
    const DeviceSnapshot& s = device_table[slot].snapshot;
    if (s.fill) l.snapshots[l.snapshot_count++] = s;
  }
  return l;
}

void no_step(uint32_t) {}
uint32_t no_event() { return kNoDeviceEvent; }
uint32_t no_event_on(uint32_t) { return kNoDeviceEvent; }

// The polled slots' members side by side, an empty one answering nothing
// due: the scheduler's loops call each without a test. The next-event
// queries start with VBlank's, whose held frame ends the question.
struct Polling {
  void (*step[kPolledSlots])(uint32_t cycles);
  uint32_t (*cycles_to_next_event[kPolledSlots])();
  uint32_t (*cycles_to_next_irq[kPolledSlots])(uint32_t lines);
  uint32_t (*cycles_to_next_wake[kPolledSlots])(uint32_t lines);
  bool all_count_down;  // every polled answer may be kept
};

Polling make_polling() {
  Polling p;
  p.all_count_down = true;
  for (uint32_t i = 0; i < kPolledSlots; ++i) {
    const DeviceEntry& d = device_table[i];
    p.step[i] = d.step ? d.step : no_step;
    const uint32_t query = i == kSlotVblank ? 0 : i < kSlotVblank ? i + 1 : i;
    p.cycles_to_next_event[query] = d.cycles_to_next_event ? d.cycles_to_next_event : no_event;
    p.all_count_down &= !d.cycles_to_next_event || d.events_count_down;
    p.cycles_to_next_irq[i] = d.cycles_to_next_irq ? d.cycles_to_next_irq : no_event_on;
    p.cycles_to_next_wake[i] = d.cycles_to_next_wake ? d.cycles_to_next_wake : no_event_on;
  }
  return p;
}

void index_windows() {
  std::fill(std::begin(device_io_cells), std::end(device_io_cells), nullptr);
  for (const DeviceEntry& d : device_table) {
    const DeviceRegisters& r = d.registers;
    if (r.end <= r.begin) continue;
    assert(r.begin >= kDeviceIoBase && r.end <= kDeviceIoBase + 16 * kDeviceIoCells);
    for (uint32_t cell = (r.begin - kDeviceIoBase) >> 4; cell <= (r.end - 1 - kDeviceIoBase) >> 4; ++cell) {
      assert(device_io_cells[cell] == nullptr);
      device_io_cells[cell] = &r;
    }
  }
}

// Rebuilt at every registration, which start-up makes before the machine
// runs, and once for the core's own entries the table starts with.
Lists lists;
Polling polling;

void rebuild() {
  lists = make_lists();
  polling = make_polling();
  index_windows();
}

struct BuiltAtStart {
  BuiltAtStart() { rebuild(); }
} built_at_start;

uint32_t at_most(uint32_t a, uint32_t b) { return b < a ? b : a; }

// The latest answer of the next-event query, at cycle `at`, while it holds.
struct KeptSoonest {
  uint64_t at;
  uint32_t soonest;
  bool valid;
};
KeptSoonest kept;

}  // namespace

const DeviceRegisters* device_io_cells[kDeviceIoCells];

void device_table_register(DeviceSlot slot, const DeviceEntry& entry) {
  device_table[slot] = entry;
  rebuild();
  devices_events_changed();
}

void devices_step(uint32_t cycles) {
#pragma GCC unroll 8
  for (void (*step)(uint32_t) : polling.step) step(cycles);
  // When every device counts down and none of them reached its event, the
  // soonest is that much nearer.
  KeptSoonest& k = kept;
  if (k.valid && k.soonest > cycles && k.at + cycles == psx_sched_now()) {
    k.at += cycles;
    if (k.soonest != kNoDeviceEvent) k.soonest -= cycles;
  } else {
    k.valid = false;
  }
}

// A frame held back is let go by changes outside the steps too: while one is
// due the next charge runs the events, as the held frame's own answer of 0
// once made every charge do.
void devices_events_changed() {
  kept.valid = false;
  if (psx_vblank_frame_due()) psx_sched_run_at_next_charge();
}

bool devices_events_count_down() { return polling.all_count_down; }

// A frame held back (during a card exchange or in the exception handler) is
// due at every step, and then nothing else needs asking: the queries only
// read state.
uint32_t devices_cycles_to_next_event() {
  KeptSoonest& k = kept;
  const uint64_t now = psx_sched_now();
  if (k.valid && k.at == now) return k.soonest;
  uint32_t next = polling.cycles_to_next_event[0]();
  if (next != 0) {
#pragma GCC unroll 8
    for (uint32_t i = 1; i < kPolledSlots; ++i) next = at_most(next, polling.cycles_to_next_event[i]());
  }
  k = {now, next, polling.all_count_down};
  return next;
}

uint32_t devices_cycles_to_next_irq(uint32_t lines) {
  uint32_t next = kNoDeviceEvent;
#pragma GCC unroll 8
  for (uint32_t (*query)(uint32_t) : polling.cycles_to_next_irq) next = at_most(next, query(lines));
  return next;
}

uint32_t devices_cycles_to_next_wake(uint32_t lines) {
  uint32_t next = kNoDeviceEvent;
#pragma GCC unroll 8
  for (uint32_t (*query)(uint32_t) : polling.cycles_to_next_wake) next = at_most(next, query(lines));
  return next;
}

uint32_t device_cycles_to_next_event(DeviceSlot slot) {
  uint32_t (*query)() = device_table[slot].cycles_to_next_event;
  return query ? query() : kNoDeviceEvent;
}

std::span<const DeviceReset> device_resets() { return {lists.resets, lists.reset_count}; }
std::span<const DeviceSection> device_sections() { return {lists.sections, lists.section_count}; }
std::span<const DeviceSnapshot> device_snapshots() { return {lists.snapshots, lists.snapshot_count}; }

void devices_reset() {
  for (const DeviceReset& r : device_resets()) r.reset();
  devices_events_changed();
}

void devices_after_load() {
  for (const DeviceEntry& d : device_table) {
    if (d.after_load) d.after_load();
  }
  devices_events_changed();
}
