// GPU emulation: what other subsystems may use.
#pragma once

#include <cstdint>

// Command and status ports (word accesses of 0x1F801810 and 0x1F801814).
uint32_t gpu_read_status();
uint32_t gpu_read_data();
void gpu_gp0_set_next_source_addr(uint32_t address);
void gpu_gp0_write(uint32_t word);
void gpu_gp1_write(uint32_t word);

// VBlank work: raises interrupt line 0 and runs the registered frame callback.
void gpu_vblank();
void gpu_vblank_run_deferred();
void gpu_vblank_clear_deferred();
void gpu_set_frame_callback(void (*callback)());

// Widescreen engine's view of GTE projections: counts projections per frame
// and says whether the current frame draws only 2D.
void gpu_ws_count_gte_projections(int32_t n);
int gpu_ws_frame_is_2d();
