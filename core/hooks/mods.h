// What the machine asks of the mod runtime and text translation, which sit
// above every layer that asks. The runtime fills the table when it starts;
// until then each member gives the answer of a session without mods.
#pragma once

#include <cstddef>
#include <cstdint>

struct GuestContext;
struct ModBinding;

// The mod call in progress, kept across a guest interrupt handler.
struct ModCallContext {
  int32_t callback_depth;
  const ModBinding* binding;
  GuestContext* cpu;
  int32_t stop_chain;
};

// Checked by the dispatch loops and the interpreter before each call below:
// non-zero while mod hooks are active, and whether mods registered entry
// hooks and instruction hooks. The runtime sets them, the first and the
// last through their setters, which keep the quiet calls' word.
extern int32_t mod_hooks_active;
void mod_set_hooks_active(bool on);
extern int32_t mod_entry_hooks_registered;
extern int32_t mod_instruction_hooks_registered;
// Sets mod_instruction_hooks_registered and the interpreter's bit for it.
void mod_set_instruction_hooks_registered(bool on);
// Non-zero once the runtime registered the RAM plan and text translation
// members; the function-entry hook calls neither before.
extern int32_t mod_function_entry_registered;
void mod_set_function_entry_registered(bool on);

struct ModsHooks {
  // ---- The dispatch loops, the dispatcher and the interpreter ----
  int32_t (*mod_dispatch_replacement_hooks)(GuestContext* ctx, uint32_t pc);
  int32_t (*mod_dispatch_entry_hooks)(GuestContext* ctx, uint32_t pc);
  void (*mod_dispatch_instruction_hooks)(GuestContext* ctx, uint32_t pc, uint32_t word);
  void (*mod_apply_ram_plan)(uint32_t pc);
  void (*xlate_on_function_entry)(GuestContext* ctx, uint32_t pc);

  // ---- Call context ----
  void (*mod_context_save)(ModCallContext* out);
  void (*mod_context_restore)(const ModCallContext* record);
  bool (*mod_callback_active)();
  int32_t (*mod_in_sandbox)();

  // ---- The GPU ----
  void (*mod_vblank)();
  void (*xlate_on_vram_upload)(int x, int y, int w, int h);
  uint16_t (*mod_title_block_texture)(uint32_t addr, const uint32_t* words, int count);

  // Sample banks 1-31 for the SPU: the data and its length in bytes, or null
  // when the bank holds nothing.
  const uint8_t* (*mod_sample_bank)(uint32_t bank, uint32_t* length);

  // ---- Disc changes in front of the stock image (the disc facade) ----

  // First LBA of the appended data track; 0 when nothing is appended.
  uint32_t (*mod_disc_appended_track_lba)();
  // The larger of the stock lead-out and the end of the appended data.
  uint32_t (*mod_disc_leadout_lba)(uint32_t stock_leadout);
  // 1 with an appended sector in the buffer (raw or its 2048 user bytes), else 0.
  int (*mod_disc_read_appended_sector)(uint32_t lba, int raw, uint8_t* buffer, size_t size);
  // Applies the active disc plan's changes to one sector in place.
  void (*mod_disc_patch_sector)(uint32_t lba, int raw, uint8_t* buffer, size_t length);
  // Replacement track layout: 0 when none, else entries + 1.
  int (*mod_disc_layout_track_count)();
  // Track n's first LBA in the layout; n = 0 gives the layout's lead-out.
  uint32_t (*mod_disc_layout_track_lba)(int track);
  // 1 with the sector from the layout, 2 with `stock_lba` to read from the
  // stock disc, 0 outside the layout.
  int (*mod_disc_layout_read_raw)(uint32_t lba, uint8_t* buffer, size_t size, uint32_t* stock_lba);

  // ---- Host services for the built-in feature appliers ----
  // Each gives 1 when the active plan holds a non-empty value that fits the
  // buffer with its terminating zero (the buffer then holds it), else 0 with
  // buffer[0] = 0.
  int (*mod_feature_option)(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                            size_t size);
  // The same for the package and feature of the binding whose callback runs.
  int (*mod_current_feature_option)(const char* option_id, char* buffer, size_t size);
  // The chosen path of a resource of the running binding's feature.
  int (*mod_current_texture_pack)(const char* resource_id, char* buffer, size_t size);
  // Opens the running binding's resource folder as an HD texture pack.
  int (*mod_apply_hd_textures)(const char* resource_id, int replacements, int dump);
};
extern ModsHooks mods_hooks;
