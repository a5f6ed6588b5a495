// The peripherals' part of start-up.
#pragma once

// Registers the DMA, MDEC, SPU and SIO in the core's device table and puts
// their answers in the core's hooks of them.
void devices_install_hooks();
