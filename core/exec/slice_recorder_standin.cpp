// Neutral precise slicing and access recorder until bounded runs and the
// recorder are built: slicing is off and nothing is recorded or replayed.
#include "core/core.h"
#include "core/exec/exec.h"

int32_t psx_exec_precise_slice_enabled = 0;
int32_t psx_recorder_mode = 0;
int32_t psx_recorder_replaying = 0;

int32_t psx_exec_precise_slice(GuestContext*, uint32_t, uint32_t, int32_t) { return 0; }
