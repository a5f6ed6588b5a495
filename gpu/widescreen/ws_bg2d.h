// 2D background layers drawn from rings of tile columns in guest RAM: the
// layout, the column check against the tile map, and the fix switch.
#pragma once

#include <cstdint>

void gpu_ws_set_bg2d(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                     uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);
int gpu_ws_set_bg2d_freshfix(int flag);
int gpu_ws_bg2d_freshfix_enabled();
int gpu_ws_bg2d_refill_count();
// Compares every checked column of every layer with the tile map; returns
// the tiles compared and writes the number that differ.
int gpu_ws_bg2d_validate(int* bad_out);
// One ring column at pixel x of a layer (rows from y): rewritten from the
// map, or compared with it. 0 when x < 0 or the map is missing, 2 when x is
// outside the map's block range, 1 otherwise.
int gpu_ws_bg2d_column(int layer, int32_t x, int32_t y, int32_t layer_x, int write, int* compared, int* different);
// Once a frame while the fix is on and a narrow picture is widened: rewrites
// every column the widened picture shows of each layer marked for it (tile 0
// left of the map); returns the columns rewritten, 0 when it did not run.
int gpu_ws_bg2d_refill();
