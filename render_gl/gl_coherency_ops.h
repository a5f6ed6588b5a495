// Bringing one copy of video memory up to date from another, and the
// bookkeeping every draw and transfer does.
#pragma once

#include <cstdint>

#include "render_gl/gl_coherency_state.h"

// Applies the pending upload list to the GPU copies.
void gl_upload_dirty_vram();
// Brings the 16-bit mirror up to date over the pack rectangle.
void gl_pack_vram_mirror();
// Brings the CPU copy up to date where it lags.
void gl_download_vram();
// Follows entry into and exit from the 24-bit display mode.
void gl_sync_24bit_display_mode();
// Records the displayed area while the display is 24-bit.
void gl_note_24bit_display_rect();
// Marks what a primitive may write (vertex_count 2 for lines, else 3).
void gl_note_draw_bounds(const int32_t xs[3], const int32_t ys[3], int32_t vertex_count);
// Packs before a textured primitive samples a stale mirror (page_x < 0: no
// page test).
void gl_pack_if_texture_stale(int32_t page_x, int32_t page_y, int32_t depth, int32_t clut_x, int32_t clut_y);
// Whether a textured primitive's page or CLUT meets a region where the
// mirror lags the surface (page_x < 0: no page test).
bool gl_texture_stale(int32_t page_x, int32_t page_y, int32_t depth, int32_t clut_x, int32_t clut_y);
// Brings the mirror up to date over the regions the reads meet.
void gl_pack_mirror_for(const TextureReads& reads);
// The pixels a primitive can cover, clipped to the draw area and video
// memory (tighter than the accounted bounds); not valid when none are left.
VramBounds gl_draw_footprint(const int32_t xs[3], const int32_t ys[3], int32_t vertex_count);
