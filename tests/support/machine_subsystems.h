// The whole machine's devices as the program starts them: the GPU, the
// peripherals and the CD-ROM controller. A fixture that runs the machine
// through the bus installs them in its SetUp.
#pragma once

#include "cdrom/install_hooks.h"
#include "tests/support/peripherals.h"

inline void install_machine_subsystems() {
  install_peripherals();
  cdrom_install_hooks();
}
