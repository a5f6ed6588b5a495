// Video memory, reset and the GP0/GP1 ports, as the bus and the DMA reach
// the GPU.
#pragma once

#include <cstdint>

// ---- Video memory and reset ----

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;

void gpu_init();
void gpu_reset(bool clear_vram);
void gpu_set_video_standard(int pal);
uint16_t* gpu_vram();

// ---- GP0 port ----

void gpu_gp0_set_next_source_addr(uint32_t addr);
void gpu_gp0_write(uint32_t word);
int gpu_gp0_command_words(uint8_t opcode);
void gpu_gp0_end_vram_write();
uint32_t gpu_read_data();

// ---- GP1 port and status ----

void gpu_gp1_write(uint32_t word);
uint32_t gpu_read_status();
