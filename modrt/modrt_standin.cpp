// Stand-ins for the mod runtime's host services until the runtime lands: no
// plan is ever active, so nothing can be read or applied.
#include "modrt/modrt.h"

namespace {

int nothing(char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

}  // namespace

int mod_feature_option(const char*, const char*, const char*, char* buffer, size_t size) { return nothing(buffer, size); }
int mod_current_feature_option(const char*, char* buffer, size_t size) { return nothing(buffer, size); }
int mod_current_texture_pack(const char*, char* buffer, size_t size) { return nothing(buffer, size); }
int mod_apply_hd_textures(const char*, int, int) { return 0; }

void mod_vblank() {}
void xlate_on_vram_upload(int, int, int, int) {}
uint16_t mod_title_block_texture(uint32_t, const uint32_t*, int) { return 0; }
