// The controller's entry of the device table: its four byte registers at
// 0x1F801800-0x1F801803 (bytes and words, no halfwords), its step, its
// events, its save record and its after-load boost.
#pragma once

#include "core/devices/device_table.h"

extern const DeviceEntry kCdromDevice;
