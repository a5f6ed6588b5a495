// What the machine reports to the debug command server. The server sits above
// the core and fills the table when it starts; until then the defaults answer
// as a server that never started: nothing is polled, traced or kept.
#pragma once

#include <cstdint>

struct GuestContext;

struct DebugHooks {
  void (*dbg_server_poll)();
  void (*dbg_server_idle)();

  // Observers of every I/O register read and write. The read observer is
  // null while none is installed: polled ports are read millions of times a
  // run, and a test of the word costs them less than a call to nothing.
  void (*dbg_mmio_read_trace)(uint32_t address, uint32_t value, uint8_t width);
  void (*dbg_mmio_write_trace)(uint32_t address, uint32_t value, uint8_t width);

  // RAM-read trace of the frame recorder, called while its word is armed.
  void (*dbg_ram_read_note)(uint32_t address, uint32_t value);

  void (*dbg_restore_trace_record)(uint32_t kind, uint32_t pc, uint32_t code);

  // Targets that no code served: ring of {pc, key, ra, a0, a1} and a count per key.
  void (*dbg_unknown_dispatch_record)(uint32_t pc, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);
  // The dispatch-tail ring.
  uint64_t (*dbg_dispatch_tail_total)();
  uint32_t (*dbg_dispatch_tail_at)(uint16_t index);
  void (*dbg_thread_trace_record)(uint32_t kind, GuestContext* ctx, uint32_t tcb_a, uint32_t tcb_b, uint32_t value);

  // BIOS table hits and BIOS module notes.
  void (*dbg_static_hit_note)(uint32_t key);
  void (*dbg_bios_module_note)(uint32_t key);
};

extern DebugHooks debug_hooks;

// An I/O register read, shown to the read observer when one is installed.
[[gnu::always_inline]] inline void debug_note_mmio_read(uint32_t address, uint32_t value, uint8_t width) {
  if (const auto observe = debug_hooks.dbg_mmio_read_trace) [[unlikely]] observe(address, value, width);
}
