// Neutral answers for the services the GPU uses of parts not built yet
// (precise-geometry tracking, the GPU timeline, the shell's frame counter, the
// OpenGL renderer, HD texture replacement, mods and text
// translation). Each goes when its owner arrives with the real definition.
#include "gpu/gpu_services.h"

int pgxp_shadow_enable(int) { return 0; }
void pgxp_set_projection_correction(int) {}
int pgxp_geometry_correction_enabled() { return 0; }

void diag_gpu_timeline_push(uint8_t, int32_t, int32_t) {}

uint64_t shell_frame_counter = 0;

const RendererBackend* gl_select_ops() { return nullptr; }
int gl_hires_path_available() { return 0; }

void hdtex_attach_vram(uint16_t*) {}
int hdtex_wants_vram_notify() { return 0; }
int hdtex_dumping_enabled() { return 0; }
void hdtex_note_vram_write(int, int, int, int) {}
void hdtex_note_upload_begin(int, int, int, int) {}
void hdtex_note_vram_upload(int, int, int, int, const uint16_t*) {}
void hdtex_note_vram_copy(int, int, int, int, int, int) {}
void hdtex_finish_vram_copy() {}
void hdtex_note_texture_use(uint32_t, int, int, HdtexUvBox, uint32_t, int) {}

void mod_vblank() {}
void xlate_on_vram_upload(int, int, int, int) {}
uint16_t mod_title_block_texture(uint32_t, const uint32_t*, int) { return 0; }
