// Overlay native compilation: what other subsystems may use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/mem/access_watch.h"

struct GuestContext;
struct GameConfig;

// ---- Start-up ----

// Opens the overlay cache for the game on start-up's own thread; throws when
// the cache cannot be used.
void overlay_startup(const std::vector<std::string>& args, const GameConfig& game, uint32_t site_fingerprint);

// ---- Native execution ----

// 1 when a native overlay function ran at pc; 0 leaves pc to the interpreter.
int32_t overlay_native_try_call(GuestContext* ctx, uint32_t pc);
// The same for a call made from interpreted code.
int32_t overlay_native_try_call_from_interp(GuestContext* ctx, uint32_t target);
int32_t overlay_pc_has_candidate(uint32_t physical);
// 1 while a native/interpreter shadow comparison run is in progress.
int32_t overlay_in_shadow();
// Depth of nested native call units.
extern int32_t overlay_unit_depth;

// ---- Shadow escape ----

// Inside a shadow run with a native candidate: requests the escape, sets the
// shadow-escape flag and returns 1; otherwise 0.
int32_t overlay_shadow_request_escape();
void overlay_escape_flush(uint64_t handler_seq);
void overlay_escape_flush_now();

// ---- Memory tracking ----

void overlay_decision_cache_invalidate();
void overlay_blacklist_self_mod(uint32_t address, uint32_t length);
void overlay_after_state_load();

// ---- Data shards ----

void overlay_datashard_note_read(uint32_t address, uint32_t length);
void overlay_datashard_note_write(uint32_t address, uint32_t length);
void overlay_datashard_poison_dma();
void overlay_datashard_poison_thread();

// ---- Fingerprint log ----

struct OverlayFpSnapshot {
  uint32_t gpr[32];
  uint32_t hi;
  uint32_t lo;
};
int32_t overlay_fp_log_enabled();
void overlay_fp_log_begin(OverlayFpSnapshot* out, const GuestContext* ctx);
void overlay_fp_log_record(uint32_t pc, const OverlayFpSnapshot* before, const GuestContext* ctx, int32_t native);
uint32_t overlay_last_crc(uint32_t address, uint8_t* flag);

// ---- BIOS modules ----

// The services table handed to BIOS modules; null while no overlay layer exists.
const void* overlay_host_services_init();
// The architecture tag of module cache paths and of the builder's --arch-abi.
const char* overlay_arch_tag();
// 1 when a C compiler is found along PATH.
int32_t overlay_find_gcc_on_path();

// ---- Device loads into RAM ----

// Before a device overwrites guest RAM: keeps the executed code it holds.
void overlay_capture_preserve_range(uint32_t address, uint32_t length);
// After a device load into RAM: logs it with its bytes.
void overlay_capture_note_load(uint32_t address, uint32_t length, const uint8_t* bytes);
