#include "core/devices/device_table.h"

#include "core/state/machine_records.h"
#include "core/timing/scheduler.h"
#include "core/timing/vblank.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>

DeviceEntry device_table[kDeviceSlots] = {
    {}, {}, {}, kRootCountersDevice, kVblankDevice, kSpuSamplesDevice, kInterruptsDevice, {}, {}, {},
};

namespace {

// The lists keep the orders the machine has always used. The CD-ROM
// controller has no reset in the list: main resets it together with
// mounting the disc.
constexpr DeviceSlot kResetOrder[] = {kSlotDma, kSlotMdec, kSlotRootCounters, kSlotInterrupts, kSlotSio, kSlotSpu};
constexpr DeviceSlot kSnapshotOrder[] = {kSlotDma, kSlotMdec, kSlotSpu, kSlotSio, kSlotCdrom};

constexpr uint32_t kMostSections = 48;

struct Lists {
  DeviceReset resets[std::size(kResetOrder)];
  uint32_t reset_count;
  DeviceSection sections[kMostSections];
  uint32_t section_count;
  DeviceSnapshot snapshots[std::size(kSnapshotOrder)];
  uint32_t snapshot_count;
};

// The machine's own records, then each slot's: the listed ids in the file's
// order, then the others as they come.
void add_sections_in_file_order(Lists& l) {
  auto each_section = [](auto visit) {
    for (const DeviceSection& s : machine_sections()) visit(s);
    for (const DeviceEntry& d : device_table) {
      for (const DeviceSection& s : d.sections) visit(s);
    }
  };
  auto add = [&l](const DeviceSection& s) {
    assert(l.section_count < kMostSections);
    if (l.section_count < kMostSections) l.sections[l.section_count++] = s;
  };
  for (SaveStateSectionId id : kStateSectionOrder) {
    each_section([&](const DeviceSection& s) {
      if (s.id == id) add(s);
    });
  }
  each_section([&](const DeviceSection& s) {
    if (std::find(std::begin(kStateSectionOrder), std::end(kStateSectionOrder), s.id) == std::end(kStateSectionOrder))
      add(s);
  });
}

Lists make_lists() {
  Lists l{};
  for (DeviceSlot slot : kResetOrder) {
    const DeviceEntry& d = device_table[slot];
    if (d.reset) l.resets[l.reset_count++] = {d.name, d.reset};
  }
  add_sections_in_file_order(l);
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
// due: the scheduler's loops call each without a test.
struct Polling {
  void (*step[kPolledSlots])(uint32_t cycles);
  uint32_t (*cycles_to_next_event[kPolledSlots])();
  uint32_t (*cycles_to_next_irq[kPolledSlots])(uint32_t lines);
  uint32_t (*cycles_to_next_wake[kPolledSlots])(uint32_t lines);
  uint32_t reach[kPolledSlots];  // the answers a device's event may change, its own among them
  uint32_t (*next_event_reach[kPolledSlots])();  // null: reach holds for every event
  uint32_t own[kPolledSlots];    // each one's own bit
  uint32_t asked_always;         // the devices whose answers are not kept
  // The latest answers as the cycle each event is due (kNoDeviceEventDue for
  // none) and the answers that event may change: beside the queries, which
  // the asking loop indexes with them. A rebuild leaves every answer stale.
  uint64_t due[kPolledSlots];
  uint32_t due_reach[kPolledSlots];
};

Polling make_polling() {
  Polling p{};
  for (uint32_t i = 0; i < kPolledSlots; ++i) {
    const DeviceEntry& d = device_table[i];
    p.step[i] = d.step ? d.step : no_step;
    p.cycles_to_next_event[i] = d.cycles_to_next_event ? d.cycles_to_next_event : no_event;
    if (d.cycles_to_next_event && !d.events_count_down) p.asked_always |= 1u << i;
    p.reach[i] = (d.events_reach & kEveryPolledSlot) | 1u << i;
    p.next_event_reach[i] = d.next_event_reach;
    p.own[i] = 1u << i;
    p.due[i] = kNoDeviceEventDue;
    p.due_reach[i] = p.reach[i];
    p.cycles_to_next_irq[i] = d.cycles_to_next_irq ? d.cycles_to_next_irq : no_event_on;
    p.cycles_to_next_wake[i] = d.cycles_to_next_wake ? d.cycles_to_next_wake : no_event_on;
  }
  return p;
}

// A cell holding memory control or the RAM size word, which the bus serves
// itself.
bool bus_keeps_cell(uint32_t cell) {
  const uint32_t first = kDeviceIoBase + 16 * cell;
  return first < kMemControlEnd || first == (kRamSizeReg & ~15u);
}

void index_windows() {
  std::fill(std::begin(device_io_cells), std::end(device_io_cells), nullptr);
  std::fill(std::begin(device_io_read16_if_quiet), std::end(device_io_read16_if_quiet), nullptr);
  std::fill(std::begin(device_io_read_first_word), std::end(device_io_read_first_word), nullptr);
  for (const DeviceEntry& d : device_table) {
    const DeviceRegisters& r = d.registers;
    if (r.end <= r.begin) continue;
    assert(r.begin >= kDeviceIoBase && r.end <= kDeviceIoBase + 16 * kDeviceIoCells);
    const bool quiet_halfwords = r.read16 && r.read_is_quiet && r.read16_if_quiet;
    const uint32_t first_cell = (r.begin - kDeviceIoBase) >> 4;
    if (r.read_first_word && r.begin == kDeviceIoBase + 16 * first_cell && !bus_keeps_cell(first_cell)) {
      device_io_read_first_word[first_cell] = r.read_first_word;
    }
    for (uint32_t cell = (r.begin - kDeviceIoBase) >> 4; cell <= (r.end - 1 - kDeviceIoBase) >> 4; ++cell) {
      assert(device_io_cells[cell] == nullptr);
      device_io_cells[cell] = &r;
      const uint32_t first = kDeviceIoBase + 16 * cell;
      if (quiet_halfwords && first >= r.begin && first + 16 <= r.end && !bus_keeps_cell(cell)) {
        device_io_read16_if_quiet[cell] = r.read16_if_quiet;
      }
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
  devices_kept_answers.asked_always = polling.asked_always;
  index_windows();
}

struct BuiltAtStart {
  BuiltAtStart() { rebuild(); }
} built_at_start;

uint32_t at_most(uint32_t a, uint32_t b) { return b < a ? b : a; }


}  // namespace

const DeviceRegisters* device_io_cells[kDeviceIoCells];
uint32_t (*device_io_read16_if_quiet[kDeviceIoCells])(uint32_t address);
uint32_t (*device_io_read_first_word[kDeviceIoCells])();
KeptDeviceAnswers devices_kept_answers;

void device_table_register(DeviceSlot slot, const DeviceEntry& entry) {
  device_table[slot] = entry;
  rebuild();
  devices_events_changed();
}

void devices_step(uint32_t cycles) {
#pragma GCC unroll 8
  for (void (*step)(uint32_t) : polling.step) step(cycles);
  // A device that reached its event, and those its events reach, are asked
  // again; the others' answers hold.
  KeptDeviceAnswers& k = devices_kept_answers;
  k.at += cycles;
  const uint64_t now = psx_sched_now();
  if (k.at != now) [[unlikely]] {
    k.stale = kEveryPolledSlot;
    return;
  }
  if (now < k.soonest) return;
  for (uint32_t i = 0; i < kPolledSlots; ++i) {
    if (polling.due[i] <= now) k.stale |= polling.due_reach[i];
  }
}

// A frame held back is let go by changes outside the steps too: while one is
// due the next charge runs the events, as the held frame's own answer of 0
// once made every charge do.
void devices_events_changed() {
  devices_kept_answers.stale = kEveryPolledSlot;
  if (psx_vblank_frame_due()) psx_sched_run_at_next_charge();
}

namespace {

// Inline in both callers: every register access comes here twice.
[[gnu::always_inline]] inline void entry_changed(const DeviceEntry& d, DeviceSlot slot) {
  const uint32_t reach = d.next_event_reach ? d.next_event_reach() & d.events_reach : d.events_reach;
  devices_kept_answers.stale |= reach | polled_slot_bit(slot);
  if (psx_vblank_frame_due()) psx_sched_run_at_next_charge();
}

}  // namespace

void devices_events_changed(DeviceSlot slot) { entry_changed(device_table[slot], slot); }

void devices_registers_accessed(const DeviceRegisters* window) {
  const auto* entry =
      reinterpret_cast<const DeviceEntry*>(reinterpret_cast<const char*>(window) - offsetof(DeviceEntry, registers));
  entry_changed(*entry, DeviceSlot(entry - device_table));
}

// A frame held back (in the exception handler, or with a card exchange's
// hold at its end) is due at every step, whose end makes VBlank be asked
// again: when it answers 0, nothing else needs asking yet, as the queries
// only read state.
uint32_t devices_ask_for_next_event(uint64_t now) {
  KeptDeviceAnswers& k = devices_kept_answers;
  if (k.at != now) {
    k.at = now;
    k.stale = kEveryPolledSlot;
  }
  auto ask = [now](uint32_t i) {
    const uint32_t answer = polling.cycles_to_next_event[i]();
    polling.due[i] = answer == kNoDeviceEvent ? kNoDeviceEventDue : now + answer;
    uint32_t (*reach_now)() = polling.next_event_reach[i];
    polling.due_reach[i] = reach_now ? (reach_now() & polling.reach[i]) | polling.own[i] : polling.reach[i];
  };
  uint32_t stale = k.stale | k.asked_always;
  if (stale & (1u << kSlotVblank)) {
    ask(kSlotVblank);
    stale &= ~(1u << kSlotVblank);
    if (polling.due[kSlotVblank] == now) {
      k.stale = stale;
      k.soonest = now;
      return 0;
    }
  }
  for (; stale; stale &= stale - 1) ask(uint32_t(__builtin_ctz(stale)));
  uint64_t soonest = polling.due[0];
#pragma GCC unroll 8
  for (uint32_t i = 1; i < kPolledSlots; ++i) soonest = std::min(soonest, polling.due[i]);
  k.soonest = soonest;
  k.stale = 0;
  return soonest == kNoDeviceEventDue ? kNoDeviceEvent : uint32_t(soonest - now);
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
const DeviceSection* device_section(uint32_t id) {
  for (const DeviceSection& s : device_sections())
    if (s.id == id) return &s;
  return nullptr;
}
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
