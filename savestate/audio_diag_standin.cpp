// Neutral audio diagnostics until the diagnostics land: events and taps are
// dropped, and the determinism self-check never runs.
#include "savestate/savestate.h"

void diag_audio_event(uint16_t, int64_t, int64_t) {}
void diag_audio_tap_feed(int32_t, const int16_t*, uint32_t) {}
void diag_audio_set_tap_rate(int32_t, int32_t) {}
int32_t savestate_selfcheck_window_active() { return 0; }
