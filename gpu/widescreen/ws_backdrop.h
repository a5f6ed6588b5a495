// Backdrop adjustment: in native-wide mode the X of a recognised backdrop
// store moves out to the new edges; the last 512 adjustments are kept.
#pragma once

#include <cstdint>

void gpu_ws_set_backdrop_auto(int flag);
bool gpu_ws_backdrop_active();
uint32_t gpu_ws_backdrop_adjust(uint32_t value, int right_side, int32_t width);
void gpu_ws_backdrop_log(uint32_t pc, int kind, int32_t width, uint32_t before, uint32_t after, uint32_t ext,
                         uint32_t cam, uint32_t cnt, uint32_t base, uint32_t dl);
// The interpreter writes its own record of the next adjustment.
void gpu_ws_backdrop_suppress_log();
// The interpreter adjusted a backdrop column, and the display-list range
// its context named.
void gpu_ws_note_backdrop_used();
void gpu_ws_set_backdrop_list_range(uint32_t base, uint32_t end);
int gpu_ws_backdrop_used();
void gpu_ws_backdrop_list_range(uint32_t* base, uint32_t* end);
// The ring as JSON members; writes nothing past `size` and returns the
// length written.
int gpu_ws_backdrop_ring_json(char* buffer, int size);
