// Which device answers a transmitted byte: 0x01 starts a pad selection, 0x81
// a memory-card one; a card transfer cut by pad traffic waits in its port's
// saved context until that port's card is addressed again.
#include "core/core.h"
#include "devices/sio/sio_internal.h"

namespace {

// Routes each transmitted byte by sio.device: with no device it may start a selection, otherwise
// the pad or card side gets it. The port is latched from the control register when a selection
// starts, so later bytes do not follow a changed port bit. card.live is the running transfer and
// card.saved holds one context per port.
int32_t port_from_ctrl() { return (sio.ctrl & kCtrlPort) ? 1 : 0; }

// Must run before the live state is cleared, since it records where the transfer stopped.
void count_abort() {
  ++card_counters.mc_aborts;
  card_counters.mc_abort_state = card.live.state;
  card_counters.mc_abort_ctrl = sio.ctrl;
}

void open_card_transaction() {
  if (!sio_txn_is_open()) sio_txn_open(card.port);
}

void answer_unclaimed() {
  sio.rx = 0xFF;
  sio.stat |= kStatTxReady | kStatTxIdle;
}

// A byte from no selection.
bool start_selection(uint8_t byte) {
  sio.selected_port = port_from_ctrl();
  const uint32_t port = uint32_t(sio.selected_port);
  if (byte == 0x81) {
    card.live = card.saved[port];
    bool aborted = false;
    // A new 0x81 restarts the card instead of resuming it; the unfinished transfer is counted and
    // its log closed before the state is cleared.
    if (card.live.state != kCardIdle) {
      count_abort();
      aborted = true;
      if (sio_txn_is_open()) sio_txn_close(kTxnCutByProbe);
      card.live.state = kCardIdle;
    }
    sio.device = kDeviceCard;
    card.port = port;
    ++card_counters.mc_probes;
    card_counters.mc_last_caller = psx_exec_current_function;
    open_card_transaction();
    sio_card_reply(byte);
    return aborted;
  }
  if (byte == 0x01) {
    if (card.live.state != kCardIdle) {
      // Saved under the port the card ran on, not the one now selected: a port 0 transfer cut by a
      // pad poll on port 1 goes to saved[0].
      card.saved[card.port] = card.live;
      card.live.state = kCardIdle;
    }
    sio.device = kDevicePad;
    sio_pad_reply(byte);
    return false;
  }
  card.live = card.saved[port];
  // Any other byte resumes a waiting transfer, but only on the port the card last ran on.
  if (card.live.state != kCardIdle && port == card.port) {
    sio.device = kDeviceCard;
    open_card_transaction();
    sio_card_reply(byte);
    return false;
  }
  if (card.live.state != kCardIdle && sio_txn_is_open()) sio_txn_close(kTxnOtherPort);
  card.live.state = kCardIdle;
  answer_unclaimed();
  return false;
}

void continue_card(uint8_t byte) {
  if (card.live.state != kCardIdle) {
    sio_card_reply(byte);
    return;
  }
  if (byte == 0x81) {
    open_card_transaction();
    sio_card_reply(byte);
    return;
  }
  // The card is idle and the byte does not address it, so the selection is made afresh with the
  // port read again.
  sio.device = kDeviceNone;
  sio.selected_port = port_from_ctrl();
  if (byte == 0x01) {
    sio.device = kDevicePad;
    sio_pad_reply(byte);
  } else {
    answer_unclaimed();
  }
}

}  // namespace

void sio_device_reply(uint8_t byte) {
  SioByteNote note{};
  note.tx = byte;
  note.mc_pre = uint8_t(card.live.state);
  note.dev_pre = uint8_t(sio.device);
  if (sio.device == kDeviceCard) {
    continue_card(byte);
  } else if (sio.device == kDevicePad) {
    sio_pad_reply(byte);
  } else {
    note.abort = start_selection(byte) ? 1 : 0;
  }
  note.rx = sio.rx;
  note.mc_post = uint8_t(card.live.state);
  note.dev_post = uint8_t(sio.device);
  sio_trace_byte(note);
}
