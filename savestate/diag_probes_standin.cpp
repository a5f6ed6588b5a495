// Neutral audio probe until the audio telemetry lands: tap rates are dropped.
#include "savestate/diag_probes.h"

void diag_audio_set_tap_rate(int32_t, int32_t) {}
