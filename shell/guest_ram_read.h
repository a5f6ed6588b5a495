// Main RAM as start-up services read it.
#pragma once

#include <cstdint>

// Little-endian read of width (1, 2 or 4) bytes of main RAM at address
// masked to the RAM size; 0 without RAM or for width 0.
uint32_t shell_guest_ram_read(uint32_t address, uint32_t width);
