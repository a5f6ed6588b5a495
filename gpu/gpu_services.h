// Services of neighbouring subsystems that the GPU calls. Those declared
// here are answered neutrally by neighbour_standins.cpp until their
// subsystems provide them.
#pragma once

#include <cstdint>

#include "core/core.h"
#include "savestate/savestate.h"
#include "shell/shell.h"

struct RendererBackend;

// Precise-geometry tracking of the guest machine core.
int pgxp_shadow_enable(int on);
void pgxp_set_projection_correction(int on);
int pgxp_geometry_correction_enabled();

// GPU timeline of the diagnostics.
void diag_gpu_timeline_push(uint8_t kind, int32_t a, int32_t b);

// Program shell.
extern uint64_t shell_frame_counter;

// OpenGL renderer.
const RendererBackend* gl_select_ops();
int gl_hires_path_available();

// HD texture replacement.
void hdtex_attach_vram(uint16_t* vram);
int hdtex_wants_vram_notify();
int hdtex_dumping_enabled();
void hdtex_note_vram_write(int x, int y, int w, int h);
void hdtex_note_upload_begin(int x, int y, int w, int h);
void hdtex_note_vram_upload(int x, int y, int w, int h, const uint16_t* pixels);
void hdtex_note_vram_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void hdtex_finish_vram_copy();
struct HdtexUvBox {
  int u_min, v_min, u_max, v_max;
};
void hdtex_note_texture_use(uint32_t texpage, int clut_x, int clut_y, HdtexUvBox box,
                            uint32_t texture_window, int semi_enabled);

// Mod runtime and game patches.
void mod_vblank();
void xlate_on_vram_upload(int x, int y, int w, int h);
uint16_t mod_title_block_texture(uint32_t addr, const uint32_t* words, int count);
