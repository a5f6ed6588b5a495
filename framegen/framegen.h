// Frame generation and render passes: what other subsystems may use.
#pragma once

#include <cstdint>

// What a render pass may touch when it performs a store itself.
struct StoreFilter {
  uint8_t* ram;
  uint32_t ram_size;
  uint8_t* scratchpad;
  uint32_t scratchpad_size;
  uint32_t absorbed;  // the cache-isolated store already happened
  void (*io_write)(uint32_t address, uint32_t value, uint32_t width);
};

// 1 when a device read may proceed (always outside a render pass).
int renderpass_check_device_read(uint32_t address, uint32_t width);
// Performs or refuses a store made during a pass: -1 performed, else its class.
int32_t renderpass_filter_store(const StoreFilter* filter, uint32_t address, uint32_t value, uint32_t width);

// Allocates a colour texture with a depth-stencil framebuffer of the
// renderer's native-wide size at a scale; 0 on failure (nothing kept).
int dynres_alloc_level_surface(int32_t scale, uint32_t* texture, uint32_t* depth_stencil, uint32_t* framebuffer);

// Whether dynamic resolution is asked for; the OpenGL device reads the
// request when it starts.
void set_dynamic_resolution(int32_t on);
int32_t dynres_requested();
// Builds the programs and the step surface that move the picture between
// scale levels; 0 when one of them fails.
int dynres_build_rescale_programs();
// The highest scale level; 0 or 1 while the scale is fixed.
int dynres_get_ceiling();

// Presentation-only temporal blending: between guest frames the OpenGL
// renderer presents blends of its last two captured pictures.
// on: blending asked for; the present rate (0: the host refresh) never falls
// below the guest rate; kind 0 linear, 1 change-adaptive, 2 hold.
void set_interpolation(int32_t on, double host_hz, double present_rate, double guest_rate, int32_t kind);
// 1 while blending is on and the shell does not hold it.
int framegen_blend_active();
void framegen_set_blend_hold(int32_t hold);
// Presents the blends of one accepted guest frame, after the renderer captured it.
void framegen_blend_present_step();
