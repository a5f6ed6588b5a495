// The lists that walk every device: the boot reset order, the save-state
// sections and the debug snapshots. Each is one list in device_table.cpp; a
// device joins by adding its line to each.
#pragma once

#include <cstdint>
#include <span>

#include "savestate/savestate.h"

struct DeviceReset {
  const char* name;
  void (*reset)();
};

struct DeviceSection {
  SaveStateSectionId id;
  uint32_t (*size)();
  void (*save)(uint8_t* buffer);  // a buffer of size() bytes
  bool (*load)(const uint8_t* data, uint32_t size);
};

struct DeviceSnapshot {
  const char* name;  // the debug command
  uint32_t record_bytes;
  void (*fill)(void* record);  // a record of record_bytes bytes
};

// In boot order; the interrupt controller is reset before the SIO.
std::span<const DeviceReset> device_resets();
// In the order a save state writes them.
std::span<const DeviceSection> device_sections();
std::span<const DeviceSnapshot> device_snapshots();

// Runs every reset of the list, in order.
void devices_reset();
