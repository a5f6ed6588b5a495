// Stand-ins for the mod runtime until it lands: no plan is ever active, so
// nothing can be read or applied, and no hook or callback ever runs.
#include "modrt/modrt.h"

namespace {

int nothing(char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

ModCallContext current_call = {};

}  // namespace

// The runtime starts with no mods, so every session launches as the disc is.
bool mod_startup(const std::filesystem::path&, const std::string&, uint32_t, const std::filesystem::path&,
                 std::string&) {
  return true;
}
bool mod_session_start(const std::filesystem::path&, std::string&, int) { return true; }
void mod_boot_activate() {}
// No translation tables are read until the runtime exists.
void xlate_init(const std::filesystem::path&, const std::string&) {}
void xlate_set_language(const std::string&) {}

int mod_feature_option(const char*, const char*, const char*, char* buffer, size_t size) { return nothing(buffer, size); }
int mod_current_feature_option(const char*, char* buffer, size_t size) { return nothing(buffer, size); }
int mod_current_texture_pack(const char*, char* buffer, size_t size) { return nothing(buffer, size); }
int mod_apply_hd_textures(const char*, int, int) { return 0; }

int32_t mod_hooks_active = 0;
int32_t mod_entry_hooks_registered = 0;
int32_t mod_instruction_hooks_registered = 0;

int32_t mod_dispatch_replacement_hooks(GuestContext*, uint32_t) { return 0; }
int32_t mod_dispatch_entry_hooks(GuestContext*, uint32_t) { return 0; }
void mod_dispatch_instruction_hooks(GuestContext*, uint32_t, uint32_t) {}
void mod_apply_ram_plan(uint32_t) {}
void xlate_on_function_entry(GuestContext*, uint32_t) {}

void mod_context_save(ModCallContext* out) {
  if (out) *out = current_call;
}
void mod_context_restore(const ModCallContext* record) { current_call = record ? *record : ModCallContext{}; }
bool mod_callback_active() { return false; }
int32_t mod_in_sandbox() { return 0; }

void mod_vblank() {}
void xlate_on_vram_upload(int, int, int, int) {}
uint16_t mod_title_block_texture(uint32_t, const uint32_t*, int) { return 0; }

uint32_t mod_disc_appended_track_lba() { return 0; }
uint32_t mod_disc_leadout_lba(uint32_t stock_leadout) { return stock_leadout; }
int mod_disc_read_appended_sector(uint32_t, int, uint8_t*, size_t) { return 0; }
void mod_disc_patch_sector(uint32_t, int, uint8_t*, size_t) {}
int mod_disc_layout_track_count() { return 0; }
uint32_t mod_disc_layout_track_lba(int) { return 0; }
int mod_disc_layout_read_raw(uint32_t, uint8_t*, size_t, uint32_t*) { return 0; }
