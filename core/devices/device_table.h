// The one table of the machine's devices. The bus dispatches I/O through it,
// the scheduler steps it and asks it for events, and the boot reset, the
// save-state sections and the debug snapshots come from it. The core's own
// entries (root counters, VBlank, SPU sample events, interrupt controller)
// are there from the start; the devices above the core register theirs at
// start-up. A slot nobody registered answers as unmapped I/O and has no
// events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/devices/io_cells.h"
#include "core/state/section_ids.h"
#include "core/timing/device_events.h"
#include "core/timing/scheduler.h"

struct GuestContext;

// In the order the scheduler polls them; the slots it never polls follow.
enum DeviceSlot : uint8_t {
  kSlotSio,
  kSlotCdrom,
  kSlotDma,
  kSlotRootCounters,
  kSlotVblank,
  kSlotSpuSamples,
  kSlotInterrupts,
  kSlotGpu,
  kSlotMdec,
  kSlotSpu,
  kDeviceSlots,
};
constexpr uint32_t kPolledSlots = kSlotSpuSamples + 1;
constexpr uint32_t kEveryPolledSlot = (1u << kPolledSlots) - 1;
constexpr uint32_t polled_slot_bit(DeviceSlot slot) { return slot < kPolledSlots ? 1u << slot : 0; }

// What a read16_if_quiet answers for a read that is not quiet: no halfword.
constexpr uint32_t kReadNotQuiet = 0xFFFFFFFF;

// A device's I/O window [begin, end) and its handlers by access width, each
// with the device's own lanes and masking. The bus has run the due events
// first. A null handler answers as an unmapped address: reads 0, writes
// nothing.
struct DeviceRegisters {
  uint32_t begin, end;
  uint32_t (*read32)(uint32_t address);
  uint32_t (*read16)(uint32_t address);
  uint32_t (*read8)(uint32_t address);
  void (*write32)(uint32_t address, uint32_t value);
  void (*write16)(uint32_t address, uint32_t value);  // value below 0x10000
  void (*write8)(uint32_t address, uint32_t value);   // value below 0x100
  // Whether a read of address made now changes no device's next event and
  // answers nothing a device step changes short of a device event: the bus
  // may then leave the devices unstepped when no event is due. Null: never.
  bool (*read_is_quiet)(uint32_t address);
  // The word read of the window's first address, for a data port that read
  // loops poll word after word: such a read is quiet and comes here with no
  // address to decode. Null: read32 answers it.
  uint32_t (*read_first_word)();
  // The halfword read of address when read_is_quiet calls it quiet, else
  // kReadNotQuiet and nothing changed: one call for a polled status port
  // where the verdict and the read would take two. Null: those two answer.
  uint32_t (*read16_if_quiet)(uint32_t address);
};

// Every save record has this shape, the machine's own (the CPU, its
// memories and clocks, core/state/machine_records.h) and the devices' alike:
// the writer, the reader and the self-check know a record only through its
// entry. Only id, size, save and load are needed; the rest say where a
// record differs from a fixed size that every state holds, compressed when
// long enough.
struct DeviceSection {
  SaveStateSectionId id;
  uint32_t (*size)();
  void (*save)(uint8_t* buffer);  // a buffer of size() bytes
  bool (*load)(const uint8_t* data, uint32_t size);
  // The lengths the reader lets through, judged on a stored record before it
  // is inflated. Null: exactly size().
  bool (*size_allowed)(uint64_t length) = nullptr;
  // The check of the decoded bytes that every section passes before the
  // first one is applied. Null: any bytes of an allowed length.
  bool (*payload_allowed)(const uint8_t* data, uint32_t length) = nullptr;
  // Written only while this answers true. Null: always.
  bool (*present)() = nullptr;
  // The oldest state version that must hold the record (when present()
  // says it is written); 0: a state may lack it.
  uint32_t required_from = 0;
  // A state holding it twice is refused.
  bool at_most_once = false;
  // Small records the format keeps raw; the others are compressed from
  // 256 bytes on.
  bool never_compressed = false;
  // The record as it lies in memory, written from there instead of from a
  // copy save() makes; raw_only is the stream's. Null, or a null answer:
  // save() makes the copy.
  const void* (*in_place)(bool raw_only) = nullptr;
  // The records of the CPU's context: saved from the context the state is
  // taken from and loaded into the one it is restored into, in place of
  // save and load.
  void (*save_context)(const GuestContext* ctx, uint8_t* buffer) = nullptr;
  bool (*load_context)(GuestContext* ctx, const uint8_t* data, uint32_t size) = nullptr;
  // The name the determinism self-check compares a digest of the record
  // under, after its fixed parts. Null: the record's effects show in those.
  const char* digest_name = nullptr;
};

// The size rule of a record whose own check judges its length: not empty,
// and within a 32-bit size.
inline bool section_length_fits_32_bits(uint64_t length) { return length != 0 && length < (1ull << 32); }

struct DeviceSnapshot {
  const char* name;  // the debug command
  uint32_t record_bytes;
  void (*fill)(void* record);  // a record of record_bytes bytes
};

// The snapshot of a device whose fill takes its own record type.
template <typename Record, void (*Fill)(Record*)>
constexpr DeviceSnapshot device_snapshot(const char* name) {
  return {name, sizeof(Record), [](void* record) { Fill(static_cast<Record*>(record)); }};
}

struct DeviceReset {
  const char* name;
  void (*reset)();
};

// Any member may be null: the device has no such part.
struct DeviceEntry {
  const char* name;  // the boot reset's name
  DeviceRegisters registers;
  void (*reset)();                // boot reset
  void (*step)(uint32_t cycles);  // the scheduler's step
  // Cycles to the device's next event of any kind: a scheduler step never
  // crosses it.
  uint32_t (*cycles_to_next_event)();
  // Cycles to its next interrupt on one of lines, kNoDeviceEvent while they
  // are masked: the interrupt check's horizon.
  uint32_t (*cycles_to_next_irq)(uint32_t lines);
  // Cycles to its next event that can end a wait for lines, kNoDeviceEvent
  // while they are masked (a DMA channel counts once its DICR flag is
  // enabled): the idle skip's and the masked event query's.
  uint32_t (*cycles_to_next_wake)(uint32_t lines);
  // Between its events the answer of cycles_to_next_event only counts down
  // with the device's steps, and it changes otherwise only through its
  // registers or work between steps: the scheduler keeps the answer.
  bool events_count_down;
  // The polled devices (by polled_slot_bit) whose next event one of its
  // events or a register access may change besides its own: every one
  // unless it says less.
  uint32_t events_reach = kEveryPolledSlot;
  // When set, those of events_reach that its next event or a register
  // access may change in its present state: most of them reach none. It is
  // asked with its answer for that event, and on both sides of an access,
  // so that an access that puts it in or out of such a state shows on one.
  uint32_t (*next_event_reach)() = nullptr;
  std::span<const DeviceSection> sections;
  DeviceSnapshot snapshot;
  void (*after_load)();  // once a save state is loaded
};

// By slot; a registration replaces the slot's entry (a test puts its fakes
// in), an empty entry clears it.
extern DeviceEntry device_table[kDeviceSlots];
void device_table_register(DeviceSlot slot, const DeviceEntry& entry);

// The core's own entries, which the table starts with.
extern const DeviceEntry kRootCountersDevice;
extern const DeviceEntry kVblankDevice;
extern const DeviceEntry kSpuSamplesDevice;
extern const DeviceEntry kInterruptsDevice;

// The window over each of the devices' I/O cells (io_cells.h), rebuilt at
// every registration, so that it is found without a search.
extern const DeviceRegisters* device_io_cells[kDeviceIoCells];

// The window holding address, or null.
inline const DeviceRegisters* device_registers_at(uint32_t address) {
  const uint32_t cell = (address - kDeviceIoBase) >> 4;
  if (cell >= kDeviceIoCells) return nullptr;
  const DeviceRegisters* r = device_io_cells[cell];
  return r && address - r->begin < r->end - r->begin ? r : nullptr;
}

// The polled slots in order. The next-event query keeps each device's
// answer while it counts down: a step that did not reach the device's event
// counts it down, and the device is asked again after a step that reached
// its event or one of a device whose events reach it (in the state that
// device answered in), a register access of its own or of such a device
// (in its state on either side of the access), a reset or a load, work
// between steps (a frame, a debug or state poll), or at another cycle. A
// device whose answer does not only count down is asked every time.
void devices_step(uint32_t cycles);
// Drops the kept answers: a device's state may have changed outside its
// step.
void devices_events_changed();
// Drops those a change of the slot's device may have changed: its own and
// those its events reach in its present state.
void devices_events_changed(DeviceSlot slot);
// The same for the device whose window a register access reached.
void devices_registers_accessed(const DeviceRegisters* window);
// The polled devices' latest answers are kept while the devices' time is
// `at`: here the cycle the soonest of them is due (kNoDeviceEventDue for
// none) while none is stale; the devices in `stale` are asked again, those
// in `asked_always` every time.
constexpr uint64_t kNoDeviceEventDue = ~uint64_t(0);
struct KeptDeviceAnswers {
  uint64_t at;
  uint64_t soonest;
  uint32_t stale = kEveryPolledSlot;
  uint32_t asked_always;
};
extern KeptDeviceAnswers devices_kept_answers;
// Non-zero while some answer is not kept: stale or asked every time. The
// two words read as one, for the quiet reads' check.
static_assert(offsetof(KeptDeviceAnswers, asked_always) == offsetof(KeptDeviceAnswers, stale) + 4);
inline uint64_t devices_answers_unkept() {
  uint64_t w;
  std::memcpy(&w, &devices_kept_answers.stale, sizeof w);
  return w;
}
// Asks the stale devices and keeps their answers; now is psx_sched_now(),
// which the caller has at hand.
uint32_t devices_ask_for_next_event(uint64_t now);

// Inline: the scheduler asks at every event run and I/O access, and the kept
// answer mostly holds.
inline uint32_t devices_cycles_to_next_event() {
  const KeptDeviceAnswers& k = devices_kept_answers;
  const uint64_t now = psx_sched_now();
  if (k.at != now || (k.stale | k.asked_always) != 0) [[unlikely]] return devices_ask_for_next_event(now);
  return k.soonest == kNoDeviceEventDue ? kNoDeviceEvent : uint32_t(k.soonest - now);
}
// Whether every polled device's answer only counts down between its events.
inline bool devices_events_count_down() { return devices_kept_answers.asked_always == 0; }
uint32_t devices_cycles_to_next_irq(uint32_t lines);
uint32_t devices_cycles_to_next_wake(uint32_t lines);
// The one slot's answer, kNoDeviceEvent while it has none.
uint32_t device_cycles_to_next_event(DeviceSlot slot);

// In boot order; the interrupt controller is reset before the SIO.
std::span<const DeviceReset> device_resets();
// Every save record, the machine's own and the registered devices', in the
// order a state file holds them (kStateSectionOrder); records of ids it does
// not list follow in slot order.
std::span<const DeviceSection> device_sections();
// The record of a section id, null when nothing writes it.
const DeviceSection* device_section(uint32_t id);
std::span<const DeviceSnapshot> device_snapshots();

// Runs every reset of the list, in order.
void devices_reset();
// Runs every registered after-load step, in slot order.
void devices_after_load();
