// A subchannel Q frame computed for a sector: position in its track and on
// the disc, with the CRC drives check.
#pragma once

#include <cstdint>

#include "cdrom/disc/disc_image.h"

// Index 1 of `track`, `relative` frames into it, at disc address `lba`.
void disc_fill_subq(uint8_t control_adr, uint32_t track, uint32_t relative, uint32_t lba, SubchannelQ* q);
