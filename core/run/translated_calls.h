// What translated code calls of the guest run: the store-pc word, the fatal
// CPU exceptions, dispatch failures and the SYSCALL instruction.
#pragma once

#include <cstdint>

struct GuestContext;

// Guest PC of the store being made (set by translated code before each write
// function).
extern uint32_t last_store_pc;

[[noreturn]] void psx_exc_break(GuestContext* ctx, uint32_t code, uint32_t pc);
[[noreturn]] void psx_exc_overflow(GuestContext* ctx);
[[noreturn]] void psx_exc_address_error(GuestContext* ctx, uint32_t address, uint32_t pc);
// A target with no code: follows a decoded trampoline, survives with pc 0, or halts.
void psx_exec_no_static_code(GuestContext* ctx, uint32_t pc, uint32_t key);

// The SYSCALL instruction: 0 when the call completed (pc 0, the caller goes
// on), 1 when execution continues at the context pc.
int32_t psx_exc_syscall(GuestContext* ctx, uint32_t value);
