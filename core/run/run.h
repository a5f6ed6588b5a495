// Guest run state, fatal crash line and the BIOS backend registry.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "core/run/guest_context.h"

// ---- Guest run state ----

enum GuestRunStateCode : uint32_t {
  kRunStateRunning = 0,
  kRunStateResumeThread = 1,
  kRunStateResumeRestored = 2,
  kRunStateEnded = 3,
  kRunStateExitRequested = 4,
  kRunStateFatalEscape = 5,
};

struct GuestRunState {
  uint32_t state;
  uint32_t switch_target_tcb;
  uint32_t restored_pc;
  jmp_buf jump;  // valid only while `running` is set
  uint8_t exit_requested;
  uint8_t running;
  uint32_t previous_tcb;
};

extern GuestRunState psx_guest_run_state;
// The context the run loop is executing, null outside the run.
extern GuestContext* psx_running_context;

// Guest PC of the store being made (set by translated code before each write
// function) and the table key of the last function the BIOS dispatch called.
extern uint32_t last_store_pc;
extern uint32_t last_function_key;

int32_t psx_resume_pc_valid(uint32_t pc);
[[noreturn]] void psx_guest_restart_at(uint32_t pc);
uint8_t psx_guest_restarted();
void psx_guest_clear_restarted();
void psx_guest_request_exit();
uint8_t psx_guest_exit_requested();
void psx_guest_clear_exit_request();
// Writes the text as the one line of "psx_crash.txt" and halts.
[[noreturn]] void psx_fatal_crash(const char* text);

// ---- BIOS backends ----

struct KernelFunctionSpan;
struct KernelPatchRange;
using BiosRunFn = void (*)(GuestContext* ctx, uint32_t pc);
using BiosRunUntilFn = void (*)(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);

struct BiosImageInfo {
  uint32_t kbless_ram_lo;
  uint32_t kbless_ram_hi;
  uint32_t kbless_rom_off;
  uint32_t shell_entry_phys;
  uint32_t deliver_event_ret;
  uint32_t size;
  uint32_t crc32;
  uint32_t image_wordsum;
  const char* sha256;
  const char* image_id;
  uint32_t bundled;
  uint32_t reserved;
};

struct BiosBackend {
  const BiosImageInfo* image;
  BiosRunFn run;
  BiosRunUntilFn run_until;
  const KernelFunctionSpan* kernel_map;
  uint64_t kernel_map_count;
  const KernelPatchRange* patch_ranges;
  uint64_t patch_range_count;
};

static_assert(sizeof(BiosImageInfo) == 56);
static_assert(offsetof(BiosImageInfo, sha256) == 32);
static_assert(offsetof(BiosImageInfo, image_id) == 40);
static_assert(offsetof(BiosImageInfo, bundled) == 48);
static_assert(sizeof(BiosBackend) == 56);
static_assert(offsetof(BiosBackend, kernel_map_count) == 32);
static_assert(offsetof(BiosBackend, patch_range_count) == 48);

constexpr uint32_t kBiosBackendSlots = 8;

void psx_bios_backend_register_bundled();
int32_t psx_bios_backend_register(const BiosBackend* backend);
uint32_t psx_bios_backend_count();
const BiosBackend* psx_bios_backend_find(const char* name);
const BiosBackend* psx_bios_backend_first_bundled();
int32_t psx_bios_backend_any_external();
int32_t psx_bios_backend_activate(const BiosBackend* backend);
void psx_bios_backend_run(GuestContext* ctx, uint32_t pc);
void psx_bios_backend_run_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);

// Copies taken from the active descriptor at activation.
struct ActiveBiosBackend {
  const BiosBackend* backend;  // null until a backend is activated
  BiosImageInfo image;
  const KernelFunctionSpan* kernel_map;
  uint32_t kernel_map_count;
  const KernelPatchRange* patch_ranges;
  uint32_t patch_range_count;
};
const ActiveBiosBackend& psx_bios_active();

// BIOS HLE tiers: switched off by every activation.
void psx_bios_hle_configure(int32_t kernel_call_wanted, int32_t boot_skip_wanted);
