// The GPU ports' entry of the device table.
#pragma once

#include "core/devices/device_table.h"

extern const DeviceEntry kGpuDevice;
