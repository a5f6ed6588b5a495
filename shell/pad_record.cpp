/*
 * Brings pad records into a form that peers agree on and passes them to the console's pad ports.
 */
#include "shell/pad_record.h"

namespace {

constexpr uint8_t kCentre = 0x80;

// Stick noise around the centre would otherwise differ between peers.
uint8_t snap_to_centre(uint8_t value) { return value >= 105 && value <= 151 ? 128 : value; }

}  // namespace

void shell_pad_record_normalize(PadRecord& record) {
  record.present = 1;
  // This comes before the switch, so a record of unknown type has its axes centred too.
  if (record.type > 3) record.type = 0;
  switch (record.type) {
    case 0:
      for (uint8_t& axis : record.axis) axis = kCentre;
      break;
    // The other axes keep their values.
    case 3: record.axis[0] = snap_to_centre(record.axis[0]); break;
    default:
      for (uint8_t& axis : record.axis) axis = snap_to_centre(axis);
      break;
  }
}

void shell_pad_record_apply(int port, const PadRecord* record) {
  if (record == nullptr || (port != 0 && port != 1)) return;
  sio_pad_apply_record(port, *record);
}

void shell_netplay_reset_pads() { sio_pads_reset(0); }
