// Neutral memory cards until the real ones land: nothing is traced.
#include "devices/sio/memcard.h"

void sio_card_trace_note_imask(uint32_t, uint32_t) {}
