// Save and load requests: queued by the menu, hotkeys, the debug command and
// PSX_LOAD_SLOT, carried out by savestate_service at the machine's next safe
// point. Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct GuestContext;

// 1 when queued, 0 when refused (the refusal is printed and notified).
int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_queue_save(int slot);
int savestate_queue_load(int slot);
int savestate_queue_save_local(int slot);
int savestate_queue_load_local(int slot);
// A load of caller bytes instead of a slot file.
int load_blob(const uint8_t* bytes, size_t size);
int savestate_request_pending();

// Save states refused for the title (a mod's choice) or switched off for
// this game mode; each setter answers the flag it stored. Disabling also
// cancels what is queued.
int32_t savestate_set_title_blocked(int32_t flag);
int32_t savestate_title_blocked();
int32_t savestate_set_disabled(int32_t flag);
int32_t savestate_disabled();

// "generation", "pending", "last_ok", "last_op" and "last_slot" as JSON fields.
void savestate_status_fields(char* buffer, size_t capacity);
int savestate_take_loaded();
int savestate_take_load_failed();
int savestate_take_save_failed();
uint32_t savestate_last_save_pc();

// The safe point: a queued save, then a queued load; a good load restarts
// the guest at the loaded pc and does not return.
void savestate_service(GuestContext* ctx, uint32_t hint_pc);
void savestate_restore_hd_residency(int slot);
