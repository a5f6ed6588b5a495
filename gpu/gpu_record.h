// The GPU's save record, checkpoint and hash.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t gpu_state_size();
void gpu_state_save(uint8_t* out);
int gpu_state_load(const uint8_t* buf, size_t size);
void gpu_state_text(char* buf, size_t size);
int gpu_state_snapshot();
int gpu_state_restore_snapshot();
uint64_t gpu_state_hash();
int gpu_net_vram_dirty_verify_enabled();
