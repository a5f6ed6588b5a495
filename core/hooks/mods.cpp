// A session without mods: no plan is ever active, so nothing can be read or
// applied, and no hook or callback ever runs. The call context is still kept,
// as the interrupt service saves and restores it.
#include "core/hooks/mods.h"

#include "core/exec/exec.h"
#include "core/exec/quiet_handoff.h"

int32_t mod_hooks_active = 0;
int32_t mod_entry_hooks_registered = 0;
int32_t mod_instruction_hooks_registered = 0;
int32_t mod_function_entry_registered = 0;

void mod_set_instruction_hooks_registered(bool on) {
  mod_instruction_hooks_registered = on ? 1 : 0;
  psx_interp_set_before_work(kBeforeModInstructionHooks, on);
}

namespace {
// A word that keeps the quiet calls off while set, and its bit in theirs.
void set_quiet_off_word(int32_t& word, uint32_t bit, bool on) {
  word = on ? 1 : 0;
  psx_exec_quiet_off_mark(bit, on);
}
}  // namespace

void mod_set_hooks_active(bool on) { set_quiet_off_word(mod_hooks_active, kQuietOffModHooks, on); }
void mod_set_function_entry_registered(bool on) {
  set_quiet_off_word(mod_function_entry_registered, kQuietOffModEntry, on);
}

namespace {

int nothing(char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

ModCallContext current_call = {};

void save_call(ModCallContext* out) {
  if (out) *out = current_call;
}
void restore_call(const ModCallContext* record) { current_call = record ? *record : ModCallContext{}; }

// No sample bank holds data.
const uint8_t* no_sample_bank(uint32_t, uint32_t* length) {
  if (length) *length = 0;
  return nullptr;
}

}  // namespace

constinit ModsHooks mods_hooks = {
    .mod_dispatch_replacement_hooks = [](GuestContext*, uint32_t) -> int32_t { return 0; },
    .mod_dispatch_entry_hooks = [](GuestContext*, uint32_t) -> int32_t { return 0; },
    .mod_dispatch_instruction_hooks = [](GuestContext*, uint32_t, uint32_t) {},
    .mod_apply_ram_plan = [](uint32_t) {},
    .xlate_on_function_entry = [](GuestContext*, uint32_t) {},
    .mod_context_save = save_call,
    .mod_context_restore = restore_call,
    .mod_callback_active = [] { return false; },
    .mod_in_sandbox = []() -> int32_t { return 0; },
    .mod_vblank = [] {},
    .xlate_on_vram_upload = [](int, int, int, int) {},
    .mod_title_block_texture = [](uint32_t, const uint32_t*, int) -> uint16_t { return 0; },
    .mod_sample_bank = no_sample_bank,
    .mod_disc_appended_track_lba = []() -> uint32_t { return 0; },
    .mod_disc_leadout_lba = [](uint32_t stock_leadout) { return stock_leadout; },
    .mod_disc_read_appended_sector = [](uint32_t, int, uint8_t*, size_t) { return 0; },
    .mod_disc_patch_sector = [](uint32_t, int, uint8_t*, size_t) {},
    .mod_disc_layout_track_count = [] { return 0; },
    .mod_disc_layout_track_lba = [](int) -> uint32_t { return 0; },
    .mod_disc_layout_read_raw = [](uint32_t, uint8_t*, size_t, uint32_t*) { return 0; },
    .mod_feature_option = [](const char*, const char*, const char*, char* buffer, size_t size) {
      return nothing(buffer, size);
    },
    .mod_current_feature_option = [](const char*, char* buffer, size_t size) { return nothing(buffer, size); },
    .mod_current_texture_pack = [](const char*, char* buffer, size_t size) { return nothing(buffer, size); },
    .mod_apply_hd_textures = [](const char*, int, int) { return 0; },
};
