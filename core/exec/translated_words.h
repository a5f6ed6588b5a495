// Words translated code keeps up to date or reads on its way: the
// entered-function word, the precise-slice switch and check, and the access
// recorder's mode and replay flag.
#pragma once

#include <cstdint>

struct GuestContext;

// The entered-function word: every translated function stores its start here
// on entry.
extern uint32_t psx_exec_current_function;

// Precise interrupt slices (the PSX_PRECISE_SLICE switch word and the slice
// check translated code makes at block ends).
extern int32_t psx_exec_precise_slice_enabled;
int32_t psx_exec_precise_slice(GuestContext* ctx, uint32_t block_pc, uint32_t count, int32_t force);

// The access recorder's mode (set with psx_recorder_set_mode) and replay flag.
extern int32_t psx_recorder_mode;
extern int32_t psx_recorder_replaying;
