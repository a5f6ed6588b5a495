// The memory card's byte-by-byte answer to "R" (read a frame), "W" (write a
// frame) and "S" (identify). A verified write reaches the card file before the
// card answers "G"; when the file cannot take it the game learns it too.
#include <cstring>

#include "core/hooks/diagnostics.h"
#include "devices/sio/sio_internal.h"

// Runs the card side as a state machine that moves one step per transmitted byte. sio_card_reply
// gives the byte to step, which updates card.live, then passes the answer to the port and to the
// transaction log if one is open. States 0 to 3 take selection and command, 4 and 5 the address;
// reads go on through 6 to 12, writes through 13 to 18 and "S" through 19 to 22. The select byte
// fixes card.port, which the later frame accesses rely on.
CardState card;
SioCardCounters card_counters;

namespace {

constexpr uint8_t kGood = 'G';
constexpr uint8_t kBadChecksum = 'N';
constexpr uint8_t kBadSector = 0xFF;
constexpr uint16_t kLastSector = kMemcardFrames - 1;

// XOR of both address bytes and the data, used for reads and writes alike. A frame of zeros at
// sector 0x0123 gives 0x01 ^ 0x23 = 0x22.
uint8_t frame_checksum(const CardPortContext& c) {
  uint8_t sum = c.address_high ^ c.address_low;
  for (uint8_t b : c.data) sum ^= b;
  return sum;
}

void prepare_read(CardPortContext& c) {
  // A high byte above 3 means sector 0x400 or later, so no frame is fetched and the data reads as
  // 0xFF bytes.
  if (c.address_high > 3) {
    std::memset(c.data, 0xFF, sizeof c.data);
  } else {
    memcard_read_frame(int(card.port), c.sector, c.data);
  }
  c.checksum = frame_checksum(c);
}

// The end status of a write whose last byte, the checksum, has arrived.
uint8_t finish_write(CardPortContext& c, uint8_t received) {
  // The range check comes first, so a sector past the end answers 0xFF whatever its checksum and
  // does not reach memcard_write_frame.
  if (c.sector > kLastSector) return kBadSector;
  if (received != frame_checksum(c)) return kBadChecksum;
  const int slot = int(card.port);
  if (memcard_write_frame(slot, c.sector, c.data) != 0) return kBadChecksum;
  return memcard_flush_slot(slot) == 0 ? kGood : kBadChecksum;
}

// One answer byte. ack is false exactly where the exchange stops, on a refusal or the last byte,
// and the state is then idle.
struct Step {
  uint8_t rx;
  bool ack;
};

Step step(CardPortContext& c, uint8_t byte) {
  switch (c.state) {
    case 0:
      if (!sio_valid_port(sio.selected_port)) return {0xFF, false};
      card.port = uint32_t(sio.selected_port);
      if (!memcard_present(int(card.port))) return {0xFF, false};
      c.state = 1;
      ++card_counters.mc_acks;
      return {0xFF, true};
    case 1: {
      c.command = byte;
      ++card_counters.mc_cmds;
      if (byte != 'R' && byte != 'W' && byte != 'S') {
        c.state = 0;
        return {0xFF, false};
      }
      if (byte == 'R') ++card_counters.mc_reads;
      c.state = 2;
      return {c.flag, true};
    }
    case 2: c.state = 3; return {0x5A, true};
    case 3: c.state = c.command == 'S' ? 19 : 4; return {0x5D, true};
    case 4:
      c.address_high = byte;
      c.state = 5;
      return {0x00, true};
    case 5:
      c.address_low = byte;
      c.sector = uint16_t(c.address_high << 8 | byte);
      if (c.command == 'R') {
        // The whole frame and its checksum are fetched here, before state 10 starts sending from
        // the buffer.
        prepare_read(c);
        c.state = 6;
        return {0x00, true};
      }
      c.counter = 0;
      c.state = 13;
      return {c.address_high, true};
    case 6: c.state = 7; return {0x5C, true};
    case 7: c.state = 8; return {0x5D, true};
    case 8: c.state = 9; return {c.address_high, true};
    case 9:
      c.state = 10;
      c.counter = 0;
      return {c.address_low, true};
    case 10: {
      const uint8_t rx = c.data[c.counter++];
      if (c.counter == kMemcardFrameBytes) c.state = 11;
      return {rx, true};
    }
    case 11: c.state = 12; return {c.checksum, true};
    case 12:
      c.state = 0;
      ++card_counters.mc_read_done;
      diagnostics_hooks.diag_card_read_note(card.port, c.command, c.sector, c.checksum, c.counter, c.data);
      return {uint8_t(c.sector > kLastSector ? 0xFF : kGood), false};
    case 13:
      c.data[0] = byte;
      // The byte that arrives while the low address is echoed is already data, so state 14 has 127
      // bytes left to store.
      c.counter = 1;
      c.state = 14;
      return {c.address_low, true};
    case 14:
      c.data[c.counter++] = byte;
      if (c.counter == kMemcardFrameBytes) c.state = 15;
      return {0x00, true};
    case 15:
      // From here checksum holds the end status, which state 18 sends two bytes later.
      c.checksum = finish_write(c, byte);
      c.state = 16;
      return {0x00, true};
    case 16: c.state = 17; return {0x5C, true};
    case 17: c.state = 18; return {0x5D, true};
    case 18:
      c.state = 0;
      c.flag = 0x00;
      return {c.checksum, false};
    case 19: c.state = 20; return {0x04, true};
    case 20: c.state = 21; return {0x00, true};
    case 21: c.state = 22; return {0x00, true};
    case 22: c.state = 0; return {0x80, false};
    default: c.state = 0; return {0xFF, false};
  }
}

uint8_t end_reason(uint32_t state_before) {
  if (state_before == 1) return kTxnRefused;
  if (state_before == 12 || state_before == 18 || state_before == 22) return kTxnCompleted;
  return kTxnOther;
}

}  // namespace

void sio_card_reply(uint8_t byte) {
  CardPortContext& c = card.live;
  if (c.state > card_counters.mc_max_state) card_counters.mc_max_state = c.state;
  const uint32_t before = c.state;
  // step raises mc_acks only when a card accepts selection, so the log's acked flag marks that
  // byte alone.
  const uint32_t acks_before = card_counters.mc_acks;
  const Step answer = step(c, byte);
  sio_answer(answer.rx, answer.ack);
  if (!sio_txn_is_open()) return;
  sio_txn_byte(byte, answer.rx, card_counters.mc_acks != acks_before);
  if (before != kCardIdle && c.state == kCardIdle) sio_txn_close(end_reason(before));
}

void sio_card_context_release(CardPortContext& context) {
  context.state = kCardIdle;
  context.command = 0;
  context.sector = 0;
  context.address_high = 0;
  context.address_low = 0;
  context.counter = 0;
  context.checksum = 0;
}
