// SIO0 state shared by the port, the pad and card protocols, the traces and
// the save record. Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "devices/sio/memcard.h"
#include "devices/sio/pads.h"
#include "devices/sio/sio.h"

constexpr uint16_t kStatTxReady = 1u << 0;
constexpr uint16_t kStatRxReady = 1u << 1;
constexpr uint16_t kStatTxIdle = 1u << 2;
constexpr uint16_t kStatAck = 1u << 7;
constexpr uint16_t kStatIrq = 1u << 9;
constexpr uint16_t kStatReplied = kStatTxReady | kStatRxReady | kStatTxIdle;

constexpr uint16_t kCtrlTxEnable = 1u << 0;
constexpr uint16_t kCtrlSelect = 1u << 1;
constexpr uint16_t kCtrlAcknowledge = 1u << 4;
constexpr uint16_t kCtrlReset = 1u << 6;
constexpr uint16_t kCtrlAckIrq = 1u << 12;
constexpr uint16_t kCtrlPort = 1u << 13;

constexpr int32_t kShiftCycles = 1088;
constexpr int32_t kAckDelayCycles = 170;
constexpr int32_t kImmediateAckCycles = kShiftCycles + kAckDelayCycles;
// The step of sio_tick_quantum, as the pacing snapshot reports it.
constexpr uint32_t kQuantumCycles = 64;

enum SioDevice : uint32_t { kDeviceNone = 0, kDevicePad = 1, kDeviceCard = 2 };
enum SioBusOwner : uint32_t { kOwnerNone = 0, kOwnerCard = 1, kOwnerPad = 2, kOwnerUnknown = 3 };

// Port event codes handed to the core's trace hook.
enum SioEvent : uint32_t {
  kEvTxWrite = 1, kEvRxRead, kEvStatChange, kEvCtrlWrite, kEvModeWrite, kEvBaudWrite, kEvShiftStart,
  kEvBuffered, kEvDropped, kEvShiftEnd, kEvAck, kEvSelect, kEvRelease, kEvPortReset,
};

struct SioLastTransfer {
  uint8_t source = 0;  // 1 card, 2 pad
  uint8_t port = 0;
  uint8_t delay = 0;
  uint8_t card_state = 0;
  uint32_t seq = 0;
};

struct SioState {
  uint8_t tx = 0;
  uint8_t rx = 0xFF;
  uint16_t stat = 0x0005;
  uint16_t mode = 0;
  uint16_t ctrl = 0;
  uint16_t baud = 0;
  uint32_t device = kDeviceNone;
  int32_t selected_port = 0;
  // Paced transfer.
  uint32_t timing_active = 0;
  uint32_t shift_active = 0;
  int32_t shift_remaining = 0;
  uint8_t shift_byte = 0;
  uint32_t tx_buffered = 0;
  uint8_t buffered_byte = 0;
  uint32_t shift_irq_latch = 0;
  uint32_t buffered_irq_latch = 0;
  uint32_t ack_active = 0;
  int32_t ack_remaining = 0;
  uint32_t irq_pending = 0;
  uint32_t bus_owner = kOwnerNone;
  uint32_t bus_byte_index = 0;
  int32_t ack_level_countdown = 0;
  uint32_t legacy_armed = 0;
  int32_t legacy_count = 0;
  SioLastTransfer last;
  uint16_t last_stat_read = 0x0005;
  uint32_t access_count = 0;
  SioPortCounters counters{};
  uint64_t advance_count = 0;
  uint64_t advance_timed_count = 0;
};
extern SioState sio;

// The pad side's transfer, shared by both ports.
struct PadBus {
  uint8_t connected = 0;
  uint32_t phase = 0;  // 0 idle, 1 command expected, 2 answering
  uint8_t length = 0;
  uint8_t index = 0;
  uint8_t command = 0;
  int32_t active_port = -1;
  uint8_t reply[8] = {};
};
extern PadBus pad_bus;
extern PadPort pad_ports[2];
// Host policy, kept across resets.
extern uint32_t pad_host_mode_lock;

struct CardPortContext {
  uint32_t state = 0;
  uint8_t command = 0;
  uint16_t sector = 0;
  uint8_t address_high = 0;
  uint8_t address_low = 0;
  uint8_t data[128] = {};
  uint32_t counter = 0;
  uint8_t checksum = 0;
  uint8_t flag = 0x08;  // no write since reset
};

struct CardState {
  CardPortContext live;
  uint32_t port = 0;
  CardPortContext saved[2];
};
extern CardState card;
extern SioCardCounters card_counters;

constexpr uint32_t kCardIdle = 0;
constexpr uint32_t kCardLastState = 22;

inline bool sio_valid_port(int port) { return port == 0 || port == 1; }

// Port internals used by the protocols.
void sio_answer(uint8_t rx, bool acknowledge);
void sio_trace_event(uint32_t code);
bool sio_pad_sync_rx();

// Protocols: one transmitted byte each.
void sio_device_reply(uint8_t byte);
void sio_pad_reply(uint8_t byte);
// A JogCon poll answer into the reply buffer: the dial as a signed 16-bit
// position, its turn since the last poll and the force-feedback nibble.
void sio_pad_jogcon_payload(int port, uint8_t id);
void sio_pad_apply_pending_types();
void sio_pad_end_transfer();
void sio_card_reply(uint8_t byte);
// Clears a context except its data and FLAG.
void sio_card_context_release(CardPortContext& context);

// Traces.
struct SioByteNote {
  uint8_t tx, rx, mc_pre, mc_post, dev_pre, dev_post, abort;
};
void sio_trace_byte(const SioByteNote& note);
void sio_trace_set_total(uint32_t total);
void sio_trace_irq(uint32_t i_stat_before, uint32_t i_stat_after);
void sio_handoff_note_tx(uint8_t byte);
void sio_handoff_note_card_ack();
void sio_txn_open(uint32_t port);
void sio_txn_byte(uint8_t tx, uint8_t rx, bool acked);
void sio_txn_close(uint8_t reason);
bool sio_txn_is_open();
void sio_txn_reset();

// How a card image reaches its file; the platform's atomic replace unless a
// test puts another writer in (null restores it).
using MemcardFileWriter = bool (*)(const std::filesystem::path& target, const void* data, std::size_t size,
                                   std::string& error);
void memcard_set_file_writer(MemcardFileWriter writer);
