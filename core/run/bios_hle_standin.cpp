// The BIOS HLE tiers are not built yet: with none available there is nothing
// to switch on or off.
#include "core/run/run.h"

void psx_bios_hle_configure(int32_t, int32_t) {}
