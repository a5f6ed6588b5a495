// The GPU and the peripherals as the program starts them: each registers its
// devices in the core's device table and fills the core's hooks of it. A
// devices' fixture that runs them through the bus installs them in SetUp.
#pragma once

#include "devices/install_hooks.h"
#include "gpu/install_hooks.h"

inline void install_peripherals() {
  gpu_install_hooks();
  devices_install_hooks();
}
