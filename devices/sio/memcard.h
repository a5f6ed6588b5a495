// Memory cards on the SIO0 ports.
#pragma once

#include <cstdint>

// The card trace notes every I_MASK change.
void sio_card_trace_note_imask(uint32_t old_mask, uint32_t new_mask);
