// A device's save record by its section id, from the one device table.
#pragma once

#include <cstdint>

#include "core/devices/device_table.h"

// Null when no registered device writes the section.
inline const DeviceSection* savestate_device_section(uint32_t id) {
  for (const DeviceSection& s : device_sections())
    if (s.id == id) return &s;
  return nullptr;
}
