// What the machine asks of native overlay code. The overlay layer sits above
// the core and fills the table when it loads; until then the defaults answer
// as if no overlay were loaded: no native code runs, no shadow run exists,
// nothing is recorded.
#pragma once

#include <cstdint>

struct GuestContext;

// The registers before a call, for the fingerprint log.
struct OverlayFpSnapshot {
  uint32_t gpr[32];
  uint32_t hi;
  uint32_t lo;
};

// Depth of nested native call units: the overlay counts, the core reads.
extern int32_t overlay_unit_depth;

struct OverlayHooks {
  // ---- Native execution ----
  // 1 when a native overlay function ran at pc; 0 leaves pc to the interpreter.
  int32_t (*overlay_native_try_call)(GuestContext* ctx, uint32_t pc);
  // The same for a call made from interpreted code.
  int32_t (*overlay_interp_try_native)(GuestContext* ctx, uint32_t target);
  int32_t (*overlay_pc_has_candidate)(uint32_t physical);
  // 1 while a native/interpreter shadow comparison run is in progress.
  int32_t (*overlay_in_shadow)();

  // ---- Shadow escape ----
  // Inside a shadow run with a native candidate: requests the escape, sets the
  // shadow-escape flag and returns 1; otherwise 0.
  int32_t (*overlay_shadow_request_escape)();
  void (*overlay_escape_flush)(uint64_t handler_seq);
  void (*overlay_escape_flush_now)();

  // ---- Memory tracking ----
  void (*overlay_decision_cache_invalidate)();
  void (*overlay_blacklist_self_mod)(uint32_t address, uint32_t length);
  void (*overlay_after_state_load)();

  // ---- Data shards ----
  void (*overlay_datashard_note_read)(uint32_t address, uint32_t length);
  void (*overlay_datashard_note_write)(uint32_t address, uint32_t length);
  void (*overlay_datashard_poison_dma)();
  void (*overlay_datashard_poison_thread)();

  // ---- Fingerprint log ----
  int32_t (*overlay_fp_log_enabled)();
  void (*overlay_fp_log_begin)(OverlayFpSnapshot* out, const GuestContext* ctx);
  void (*overlay_fp_log_record)(uint32_t pc, const OverlayFpSnapshot* before, const GuestContext* ctx,
                                int32_t native);
  uint32_t (*overlay_last_crc)(uint32_t address, uint8_t* flag);

  // ---- BIOS modules ----
  // The services table handed to BIOS modules; null while no overlay layer exists.
  const void* (*overlay_host_services_init)();

  // ---- Device loads into RAM ----
  // Before a device overwrites guest RAM: keeps the executed code it holds.
  void (*overlay_capture_preserve_range)(uint32_t address, uint32_t length);
  // After a device load into RAM: logs it with its bytes.
  void (*overlay_capture_note_load)(uint32_t address, uint32_t length, const uint8_t* bytes);
};

extern OverlayHooks overlay_hooks;
