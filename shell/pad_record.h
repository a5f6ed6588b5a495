// Pad records between host input, a netplay session and the console's pad
// ports.
#pragma once

#include "devices/sio/pads.h"

// Prepares a record for sending: present, a known type, and axes a session
// can agree on (digital pads centred, analog values near the centre snapped
// to it).
void shell_pad_record_normalize(PadRecord& record);
// Writes a record to console pad port 0 or 1; other ports and a null record
// are ignored.
void shell_pad_record_apply(int port, const PadRecord* record);
// Resets both pads' protocol state.
void shell_netplay_reset_pads();
