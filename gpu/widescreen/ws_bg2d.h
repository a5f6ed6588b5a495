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
// Layers move with the layer their flags byte names (on by default).
int gpu_ws_bg2d_set_linked(int flag);

// ---- The refill's column arithmetic ----

// The 16-pixel columns the widened picture reveals left and right of a
// layer's checked ones, and all the columns a refill covers per layer,
// bounded by the configuration's packet cap.
int gpu_ws_bg2d_left_columns();
int gpu_ws_bg2d_right_pad();
int gpu_ws_bg2d_columns();
int gpu_ws_bg2d_column_limit(int columns);

// ---- Per-layer cameras ----

// A layer scrolling on its own: its X span is that of its map's blocks
// ([first block, last block + 1) x 256 pixels; false without a map range).
bool gpu_ws_bg2d_layer_span(int layer, int32_t* left, int32_t* right);
// Chooses the layer whose packets the next window names; 0 for a layer
// that does not exist (nothing is selected then).
int gpu_ws_bg2d_select_layer(int layer);
// The selected layer's packets lie in [packet_lo, packet_hi): splits the
// native-wide extension for its own position within its span and notes it
// as the layer's camera (gpu_ws_bg2d_set_layer_camera). Returns 1 and the
// split (out may be null) when noted.
struct WsCameraMargins;
int gpu_ws_bg2d_layer_window(uint32_t packet_lo, uint32_t packet_hi, WsCameraMargins* out);

// The value unchanged: the widening hook of code that needs none.
uint32_t gpu_ws_identity(uint32_t value);
