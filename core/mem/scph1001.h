// The SCPH-1001 BIOS: the bus knows a few of its code addresses (stray stores
// to drop, the shell's texture upload loop), valid only while it is the
// active image.
#pragma once

#include <cstdint>

#include "core/run/run.h"

constexpr uint32_t kScph1001Crc = 0x37157331;

inline bool psx_scph1001_active() {
  const ActiveBiosBackend& bios = psx_bios_active();
  return bios.backend && bios.image.crc32 == kScph1001Crc;
}
