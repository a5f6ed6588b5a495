// Diagnostics probes the shell feeds directly; the machine and its devices
// reach theirs, and the fatal halt, through core/hooks/diagnostics.h.
#pragma once

#include <cstdint>

#include "core/hooks/diagnostics.h"

// The sample rate of an audio tap (see DiagnosticsHooks::diag_audio_tap_feed).
void diag_audio_set_tap_rate(int32_t tap, int32_t rate);
