// Neutral diagnostics probes until the diagnostics land: the GPU timeline is
// not recorded and tap rates are dropped.
#include "savestate/diag_probes.h"

void diag_gpu_timeline_push(uint8_t, int32_t, int32_t) {}
void diag_audio_set_tap_rate(int32_t, int32_t) {}
