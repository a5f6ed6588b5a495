// A scripted guest for run-loop tests: host functions stand in for translated
// guest functions, keyed by guest pc, behind a minimal BIOS backend whose run
// entry follows the context pc until it is 0.
//
// The run loop and thread switches leave these frames by longjmp, so nothing
// here keeps an object with a destructor on the stack while guest code runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "platform/print.h"

using GuestFunction = void (*)(GuestContext* ctx);

struct GuestProgram {
  static constexpr int kMaxFunctions = 32;
  struct Entry {
    uint32_t pc;
    GuestFunction fn;
  };
  Entry entries[kMaxFunctions];
  int count;
  char trace[1024];
  uint32_t trace_used;

  void reset() {
    count = 0;
    trace_used = 0;
    trace[0] = 0;
  }
  // Adds the function at pc, replacing one added before.
  void add(uint32_t pc, GuestFunction fn) {
    for (int i = 0; i < count; ++i) {
      if (entries[i].pc == pc) {
        entries[i].fn = fn;
        return;
      }
    }
    entries[count++] = {pc, fn};
  }
  GuestFunction find(uint32_t pc) const {
    for (int i = 0; i < count; ++i) {
      if (entries[i].pc == pc) return entries[i].fn;
    }
    return nullptr;
  }
  void log(const char* format, uint32_t value) {
    int n = std::snprintf(trace + trace_used, sizeof trace - trace_used, format, value);
    if (n > 0) trace_used += uint32_t(n);
  }
};

inline GuestProgram guest_program;

// Stops where a nested run asked to (the return after a SYSCALL, a handler's
// return address), leaving pc 0 as the dispatch loop does.
inline void guest_program_run_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  while (pc != 0 && pc != stop_pc) {
    GuestFunction fn = guest_program.find(pc);
    if (!fn) {
      platform_print_stderr("guest program: no function at 0x%08X\n", pc);
      std::abort();
    }
    ctx->pc = 0;
    fn(ctx);
    pc = ctx->pc;
  }
  ctx->pc = 0;
}

inline void guest_program_run(GuestContext* ctx, uint32_t pc) { guest_program_run_until(ctx, pc, 0); }

inline const BiosImageInfo guest_program_image = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0, 0, "", "GUESTPROGRAM", 0, 0};
inline const BiosBackend guest_program_backend = {&guest_program_image, guest_program_run, guest_program_run_until,
                                                  nullptr, 0, nullptr, 0};
