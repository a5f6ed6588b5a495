// Neutral memory-card probes until the diagnostics that read them land.
#include "savestate/savestate.h"

void diag_card_write_arm(uint8_t, uint32_t, uint32_t, uint32_t) {}
void diag_card_read_note(uint32_t, uint8_t, uint16_t, uint8_t, uint32_t, const uint8_t*) {}
