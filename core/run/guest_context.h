// The one guest CPU context. Its layout is shared with generated code and with
// BIOS and overlay modules built separately, so every offset is pinned.
#pragma once

#include <cstddef>
#include <cstdint>

using GuestReadFn = uint32_t (*)(uint32_t address);
using GuestWriteFn = void (*)(uint32_t address, uint32_t value);

struct GuestContext {
  uint32_t gpr[32];
  uint32_t pc;  // control-transfer word; 0 = no continuation
  uint32_t hi;
  uint32_t lo;
  uint32_t cop0[32];
  uint32_t gte_data[32];
  uint32_t gte_ctrl[32];
  GuestReadFn read32;
  GuestWriteFn write32;
  GuestReadFn read16;  // value in the low 16 bits
  GuestWriteFn write16;
  GuestReadFn read8;  // value in the low 8 bits
  GuestWriteFn write8;
  uint64_t muldiv_ready_cycle;
  uint64_t gte_ready_cycle;
  uint8_t load_delay[33];  // index 32 is the sink used when no register is pending
  uint8_t load_delay_cursor;
  uint8_t load_last_target;
  uint8_t load_pending_target;
  uint32_t load_latency;
};

constexpr int kCop0Sr = 12;
constexpr int kCop0Cause = 13;
constexpr int kCop0Epc = 14;
constexpr uint32_t kLoadNoTarget = 32;
// Return address meaning "leave the nested exception handler"; never resumable.
constexpr uint32_t kExceptionReturnSentinel = 0x80000048;
constexpr uint32_t kBiosResetVector = 0xBFC00000;
// Bytes of the context that form the CPU section of a save state.
constexpr size_t kGuestContextCpuBytes = 524;

static_assert(sizeof(void*) == 8, "the context layout assumes 64-bit host pointers");
static_assert(offsetof(GuestContext, gpr) == 0);
static_assert(offsetof(GuestContext, pc) == 128);
static_assert(offsetof(GuestContext, hi) == 132);
static_assert(offsetof(GuestContext, lo) == 136);
static_assert(offsetof(GuestContext, cop0) == 140);
static_assert(offsetof(GuestContext, cop0) + kCop0Sr * 4 == 188);
static_assert(offsetof(GuestContext, cop0) + kCop0Cause * 4 == 192);
static_assert(offsetof(GuestContext, cop0) + kCop0Epc * 4 == 196);
static_assert(offsetof(GuestContext, gte_data) == 268);
static_assert(offsetof(GuestContext, gte_ctrl) == 396);
static_assert(offsetof(GuestContext, gte_ctrl) + 31 * 4 == 520);
static_assert(offsetof(GuestContext, read32) == 528);
static_assert(offsetof(GuestContext, write32) == 536);
static_assert(offsetof(GuestContext, read16) == 544);
static_assert(offsetof(GuestContext, write16) == 552);
static_assert(offsetof(GuestContext, read8) == 560);
static_assert(offsetof(GuestContext, write8) == 568);
static_assert(offsetof(GuestContext, muldiv_ready_cycle) == 576);
static_assert(offsetof(GuestContext, gte_ready_cycle) == 584);
static_assert(offsetof(GuestContext, load_delay) == 592);
static_assert(offsetof(GuestContext, load_delay_cursor) == 625);
static_assert(offsetof(GuestContext, load_last_target) == 626);
static_assert(offsetof(GuestContext, load_pending_target) == 627);
static_assert(offsetof(GuestContext, load_latency) == 628);
static_assert(sizeof(GuestContext) == 632);
static_assert(offsetof(GuestContext, read32) - offsetof(GuestContext, gpr) >= kGuestContextCpuBytes);

// The start-up state: all zero, no pending load, the six bus functions
// installed, pc at the BIOS reset vector and SR with BEV set.
void psx_guest_context_init(GuestContext* ctx);
