// Steps of the GP0 executor shared between its files.
#pragma once

#include <cstdint>

bool gpu_tri_extent_rejected(const int32_t* xs, const int32_t* ys, int a, int b);
bool gpu_prim_outside_draw_area(const int32_t* xs, const int32_t* ys, int n);
void gpu_gp0_fill();
void gpu_gp0_line(uint8_t opcode);
void gpu_gp0_rectangle(uint8_t opcode);
void gpu_gp0_copy();
void gpu_gp0_begin_cpu_to_vram();
void gpu_gp0_begin_vram_to_cpu();
void gpu_gp0_environment(uint8_t opcode);
