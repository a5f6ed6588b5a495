// The direct "opengl" backend table.
#include "gpu/backend.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/render_gl.h"

namespace {
// Entries are matched to RendererBackend's members by position alone, so the order here must
// follow that struct. Swapping two functions with the same signature would still compile and send
// calls to the wrong one.
const RendererBackend kDirectOps = {
    "opengl",
    gl_init,
    gl_set_scale,
    gl_get_scale,
    gl_texture_filter,
    gl_get_texture_filter,
    gl_set_semi_transparency,
    gl_set_mask_bits,
    gl_set_texture_window,
    gl_set_sprite_color,
    gl_set_precise_vertices,
    gl_set_perspective_w,
    gl_set_dither,
    gl_fill,
    gl_copy,
    gl_draw_flat_triangle,
    gl_draw_shaded_triangle,
    gl_draw_textured_triangle,
    gl_draw_shaded_textured_triangle,
    gl_draw_rect,
    gl_draw_sprite,
    gl_draw_sprite_uv,
    gl_draw_line,
    gl_draw_shaded_line,
    gl_render_display,
    gl_render_display_hires,
    gl_poke,
    gl_vram_read,
    gl_upload,
    gl_vram_transfer_out,
    gl_set_draw_area,
    gl_get_draw_area,
    gl_set_draw_offset,
    gl_wide_configure,
    gl_set_wide_clip,
    gl_wide_begin,
    gl_wide_end,
    gl_wide_clear,
    gl_wide_fill_margins,
    gl_render_wide_display,
    gl_wide_dump_full,
    gl_set_depth_z,
    nullptr,  // texture-pack notices go straight to the session in direct mode
    nullptr,
    nullptr,  // vram_row: a read may need the frame downloaded first
};
}  // namespace

// Null means the renderer is not active. The choice between the threaded and direct tables is made
// on each call, so a pointer kept from earlier does not follow a later change of gl_rt_active().
const RendererBackend* gl_select_ops() {
  if (!gl_active()) return nullptr;
  return gl_rt_active() ? gl_rt_ops() : &kDirectOps;
}

int gl_hires_path_available() { return gl_active() && gl_coh.dual_raster; }

// Hands out the stored pointer without checking gl_active(); writes through it change the buffer
// itself.
uint16_t* gl_vram_view() { return gl_draw.vram_buffer; }
