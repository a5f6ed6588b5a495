// Guest run state, fatal crash line and the BIOS backend registry.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "core/run/bios_backend.h"
#include "core/run/guest_context.h"
#include "core/run/translated_calls.h"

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

// The table key of the last function the BIOS dispatch called.
extern uint32_t last_function_key;

// The top-level run loop; returns when the guest run has ended.
void psx_guest_run(GuestContext* ctx);
int32_t psx_resume_pc_valid(uint32_t pc);
[[noreturn]] void psx_guest_restart_at(uint32_t pc);
uint8_t psx_guest_restarted();
void psx_guest_clear_restarted();
void psx_guest_request_exit();
uint8_t psx_guest_exit_requested();
void psx_guest_clear_exit_request();
// Writes the text as the one line of "psx_crash.txt" and halts.
[[noreturn]] void psx_fatal_crash(const char* text);

// ---- Guest threads and system calls ----

constexpr uint32_t kTcbBytes = 192;
constexpr uint32_t kTcbInUse = 0x4000;
constexpr uint32_t kTcbFree = 0x1000;

void save_context_to_tcb(GuestContext* ctx, uint32_t tcb, uint32_t resume_pc);
uint32_t restore_context_from_tcb(GuestContext* ctx, uint32_t tcb);
uint32_t psx_guest_current_tcb(GuestContext* ctx);
void psx_guest_set_current_tcb(GuestContext* ctx, uint32_t tcb);
// 1 when tcb lies inside the kernel's TCB table at a whole TCB offset.
int32_t psx_guest_tcb_valid(GuestContext* ctx, uint32_t tcb);
uint32_t psx_guest_tcb_status(GuestContext* ctx, uint32_t tcb);
uint32_t psx_guest_read_word(GuestContext* ctx, uint32_t address);
void psx_hle_scheduler_set_default(int32_t flag);
int32_t psx_hle_scheduler_enabled();
// SR with the exception mode stack pushed and popped.
uint32_t psx_sr_push(uint32_t sr);
uint32_t psx_sr_pop(uint32_t sr);

struct TcbContextRecord {
  uint32_t seq;
  uint32_t frame;
  uint8_t op;  // 0 save, 1 restore
  uint32_t tcb;
  uint32_t resume_pc;
  uint32_t sp;
  uint32_t ra;
  uint32_t sr;
  uint32_t epc;
};
constexpr uint32_t kTcbContextRecords = 256;
const TcbContextRecord* psx_tcb_context_ring(uint64_t* seq);

// The legacy thread switch: one host fiber per guest thread.
struct PlatformFiber;
struct BiosThreadFiber {
  uint32_t tcb;
  PlatformFiber* fiber;
  PlatformFiber* switch_fiber;  // where to go when this thread's run ends
  uint32_t switch_tcb;          // the TCB to make current then
  GuestContext* context;
  uint32_t in_use;
  uint32_t owned;  // 0 for the converted emulation thread
  uint32_t finished;
};
constexpr uint32_t kThreadFiberSlots = 32;
PlatformFiber* psx_fiber_convert_thread();
PlatformFiber* psx_fiber_current();
PlatformFiber* psx_fiber_create(uint64_t stack_bytes, void (*entry)(void*), void* parameter);
void psx_fiber_switch(PlatformFiber* fiber);
void psx_fiber_delete(PlatformFiber* fiber);
BiosThreadFiber* psx_fiber_find(uint32_t tcb);
BiosThreadFiber* psx_fiber_alloc();
void thread_fiber_entry(void* slot);

// ---- BIOS backends ----

constexpr uint32_t kBiosBackendSlots = 8;

int32_t psx_bios_backend_register(const BiosBackend* backend);
uint32_t psx_bios_backend_count();
// The registered backend at index in registration order; null past the end.
const BiosBackend* psx_bios_backend_at(uint32_t index);
const BiosBackend* psx_bios_backend_find(const char* name);
const BiosBackend* psx_bios_backend_first_bundled();
int32_t psx_bios_backend_any_external();
// The first registered backend made from an image with this CRC-32 and size.
const BiosBackend* psx_bios_backend_find_image(uint32_t crc32, uint32_t size);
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

// ---- BIOS HLE tiers ----

struct HleRequest {
  uint32_t kernel_calls_wanted;
  uint32_t keep_intro;
  uint32_t fast_boot;
  uint32_t deliver_event_ret_present;
  uint32_t shell_entry_present;
  uint32_t game_entry_known;
};
struct HleDecision {
  uint32_t kernel_calls_on;
  uint32_t boot_skip_on;
  uint32_t kernel_calls_unavailable;
  uint32_t boot_skip_unavailable;
};
// One kernel call ("hle_dump"); route 0 passed on, 1 handled, 2 boot skip.
struct HleCallRecord {
  uint64_t seq;
  uint64_t cycle;
  uint64_t cycle_last;
  uint32_t vec;
  uint32_t fn;
  uint32_t a0, a1, a2, a3;
  uint32_t ra;
  uint32_t v0;
  uint32_t repeat;
  uint32_t tcb;
  uint8_t route;
  uint8_t exc;
};
constexpr uint64_t kHleRingRecords = 16384;

HleDecision psx_bios_hle_decide(const HleRequest& request);
// Switched off by every activation, then set by the start-up sequence.
void psx_bios_hle_configure(int32_t kernel_call_wanted, int32_t boot_skip_wanted);
// 1 when the call at the physical pc was handled (the dispatch loop goes on at r31).
int32_t psx_bios_call_hook(GuestContext* ctx, uint32_t pc);
int32_t psx_bios_boot_skip_enabled();
int32_t psx_bios_boot_skip_pending();
int32_t psx_bios_kernel_tier_enabled();
const char* psx_bios_backend_mode_name();
uint64_t psx_bios_hle_ring_total();
const HleCallRecord* psx_bios_hle_ring_at(uint64_t index);
