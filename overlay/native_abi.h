// The contract between the runtime and a native overlay shard: the library's
// exports and the one table of services it reaches the runtime through. A
// shard binds no runtime symbol; it indexes this table by slot and works on
// the guest context it is handed, so a shard of another build is refused by
// its exports' checks instead of crashing at load time. The compile driver
// ships this header unchanged beside the generated sources; slot order and
// argument orders never change within one `kOverlayAbi`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/run/guest_context.h"

// What `overlay_abi` must return; any other value refuses the library.
constexpr uint32_t kOverlayAbi = 0x2001E;
// The 52 services every shard of this ABI may index, then slots added at the
// end, which older shards of the same ABI never read.
constexpr int32_t kOverlayHostServiceSlots = 53;
// Owner numbers of loaded modules, one flush hook each.
constexpr int32_t kOverlayMaxModules = 4096;

// The five precision-geometry CPU hooks behind slot 43, in this order.
struct OverlayPgxpCpuHooks {
  void (*load)(GuestContext* ctx, uint32_t word, uint32_t address, uint32_t value);
  void (*store)(GuestContext* ctx, uint32_t word, uint32_t address, uint32_t value);
  void (*alu)(GuestContext* ctx, uint32_t word, uint32_t result, uint32_t a, uint32_t b);
  void (*muldiv)(GuestContext* ctx, uint32_t word, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
  void (*cop2)(GuestContext* ctx, uint32_t word, uint32_t value, uint32_t address);
};

// The runtime's words a shard reads to run a straight-line stretch of guest
// code without a service call when nothing it does can differ from the
// interpreter's steps: the scheduler's counter and deadline, the cache tags,
// the switches that make loads plain RAM reads, RAM itself, and what an
// interrupt check with nothing pending reads. Read-only but for the counter
// and the interrupt counts.
struct OverlayNativeFastWords {
  uint64_t* cycle;
  const uint32_t* batch;
  const uint64_t* deadline;  // events run once the counter reaches it
  const uint32_t* charge_special;  // non-zero: charges take the scheduler's own path
  const uint32_t* icache_tags;  // one per word of the cache; a hit when it equals the pc
  const int32_t* load_delay;  // above 0 when the load-delay model is on
  const int32_t* poll_proof;  // extra cycles of a RAM load; 0 none
  // Any of these non-zero: loads go through the bus.
  const int32_t* recorder_mode;
  const int32_t* datashard_recording;
  const uint32_t* ram_read_trace;
  const int32_t* dma_depth;
  uint8_t* const* ram;
  const uint32_t* ram_mask;
  const int32_t* unit_depth;  // above 0: an interrupt check only counts as deferred
  uint64_t* irq_deferred;
  // Outside a call unit, a check with nothing pending, no suppression, no
  // budget and no shadow comparison running only counts as none pending.
  const uint32_t* i_stat;
  const uint32_t* i_mask;
  const int32_t* irq_suppress;
  const uint32_t* irq_budget;
  int32_t (*const* in_shadow)();
  uint64_t* irq_none_pending;
};

// One pointer-sized slot each; the comment is the slot number.
struct OverlayHostServices {
  int32_t (*overlay_svc_run_guest)(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);                     // 0
  void (*overlay_svc_irq_check)(GuestContext* ctx);                                                       // 1
  void (*overlay_svc_irq_check_call)(GuestContext* ctx, uint32_t target);                                 // 2
  void (*overlay_svc_add_cycles)(uint32_t cycles);                                                        // 3
  void (*gte_command)(GuestContext* ctx, uint32_t command);                                               // 4
  // 0: go on after the SYSCALL; non-zero: return to the dispatcher.
  int32_t (*psx_exc_syscall)(GuestContext* ctx);                                                          // 5
  void (*psx_exec_no_static_code)(GuestContext* ctx, uint32_t pc, uint32_t key);                          // 6
  const void* reserved7;                                                                                  // 7
  void (*psx_irq_leave_on_return)();                                                                      // 8
  int32_t* unwind_flag;                                                                                   // 9
  uint64_t* unwind_begun;                                                                                 // 10
  uint64_t* unwind_resolved;                                                                              // 11
  int32_t (*gpu_ws_remap_x)(int32_t x);                                                                   // 12
  uint32_t (*gpu_ws_margin)();                                                                            // 13
  void (*gpu_ws_remember_value)(GuestContext* ctx);                                                       // 14
  uint32_t (*gpu_ws_backdrop_adjust)(uint32_t value, int32_t b, int32_t step);                            // 15
  void (*overlay_svc_bail_to_interp)(GuestContext* ctx, uint32_t pc, uint32_t code);                      // 16
  uint32_t (*psx_mem_read32_timed)(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t mask);  // 17
  uint32_t (*psx_mem_read16_timed)(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t mask);  // 18
  uint32_t (*psx_mem_read8_timed)(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t mask);   // 19
  uint32_t (*psx_mem_read32_cop2)(GuestContext* ctx, uint32_t address);                                   // 20
  void (*psx_icache_fetch_svc)(GuestContext* ctx, uint32_t pc);                                           // 21
  void (*psx_cpu_muldiv_begin)(GuestContext* ctx, uint32_t latency);                                      // 22
  void (*psx_cpu_muldiv_wait)(GuestContext* ctx);                                                         // 23
  int32_t (*psx_cpu_mult_latency)(int32_t rs);                                                            // 24
  int32_t (*psx_cpu_multu_latency)(uint32_t rs);                                                          // 25
  void (*psx_cpu_gte_wait)(GuestContext* ctx);                                                            // 26
  void (*psx_cpu_gte_move_wait)(GuestContext* ctx, uint32_t target);                                      // 27
  // Non-zero when the block already ran step by step.
  int32_t (*psx_exec_precise_slice)(GuestContext* ctx, uint32_t block_pc, uint32_t count, int32_t force);  // 28
  uint32_t (*gte_read_data)(const GuestContext* ctx, uint32_t reg);                                       // 29
  uint32_t (*gte_read_control)(const GuestContext* ctx, uint32_t reg);                                    // 30
  void (*gte_write_data)(GuestContext* ctx, uint32_t reg, uint32_t value);                                // 31
  void (*gte_write_control)(GuestContext* ctx, uint32_t reg, uint32_t value);                             // 32
  void (*psx_irq_note_rfe)();                                                                             // 33
  int32_t (*gpu_ws_widen_signed_x)(int32_t value);                                                        // 34
  void (*pgxp_sxy_write_hook)(uint32_t value, uint32_t reg);                                              // 35
  int32_t (*gpu_ws_scale_depth_bound)(int32_t immediate);                                                 // 36
  int32_t (*gpu_ws_squash_plane_nx)(int32_t value);                                                       // 37
  uint32_t (*gpu_ws_xclip_load_value)(uint32_t value);                                                    // 38
  uint32_t (*gpu_ws_select_flag)(uint32_t value, int32_t flag);                                           // 39
  uint32_t (*gpu_ws_site_store_hook)(uint32_t site_pc, uint32_t value, uint32_t operand, uint32_t x, uint32_t y,
                                     uint32_t z);                                                         // 40
  uint32_t (*gpu_ws_widen_limit)(uint32_t value);                                                         // 41
  int32_t (*rec_game_entry_valid)(uint32_t pc);                                                           // 42
  const OverlayPgxpCpuHooks* pgxp_cpu_hooks;                                                              // 43
  int32_t (*gpu_ws_widen_signed_bound)(int32_t immediate);                                                // 44
  int32_t (*mod_dispatch_entry_hooks)(GuestContext* ctx, uint32_t pc);                                    // 45
  uint32_t* store_pc;                                                                                     // 46
  int32_t (*gpu_ws_mask_flag)(int32_t a, int32_t b);                                                      // 47
  int32_t (*gpu_ws_nclip_branch)(uint32_t a, uint32_t b, uint32_t c, int32_t d);                          // 48
  int32_t (*gpu_ws_widen_by)(int32_t a, int32_t b);                                                       // 49
  int32_t (*gte_nclip_sign_hook)(int32_t value, uint32_t site_key);                                       // 50
  void (*mod_dispatch_instruction_hooks)(GuestContext* ctx, uint32_t pc, uint32_t word);                  // 51
  const OverlayNativeFastWords* native_fast_words;                                                        // 52
};

static_assert(sizeof(OverlayHostServices) == kOverlayHostServiceSlots * sizeof(void*));
static_assert(offsetof(OverlayHostServices, overlay_svc_bail_to_interp) == 16 * sizeof(void*));
static_assert(offsetof(OverlayHostServices, pgxp_cpu_hooks) == 43 * sizeof(void*));
static_assert(offsetof(OverlayHostServices, mod_dispatch_instruction_hooks) == 51 * sizeof(void*));
static_assert(offsetof(OverlayHostServices, native_fast_words) == 52 * sizeof(void*));

// A shard's exports, by these names, in the order the loader checks them.
using OverlayAbiFn = uint32_t (*)();
using OverlayPairIdFn = uint64_t (*)();  // exactly when the manifest has a pair record
using OverlayInitFn = void (*)(const OverlayHostServices* services);
// The native body of one guest function: entered with ctx->pc 0 at the entry
// or holding a resume address inside it; stores the next guest target in
// ctx->pc and returns.
using OverlayFunctionFn = void (*)(GuestContext* ctx);
using OverlayFlushCyclesFn = void (*)();

inline constexpr char kOverlayExportAbi[] = "overlay_abi";
inline constexpr char kOverlayExportPairId[] = "overlay_pair_id";
inline constexpr char kOverlayExportInit[] = "overlay_init";
inline constexpr char kOverlayExportFlushCycles[] = "overlay_flush_cycles";
// The entry address as eight upper-case hexadecimal digits of the full 32 bits.
inline constexpr char kOverlayExportFunctionFormat[] = "func_%08X";
