// The CD-ROM controller's part of start-up.
#pragma once

// Registers the controller in the core's device table and puts its answers
// in the core's hooks of it.
void cdrom_install_hooks();
