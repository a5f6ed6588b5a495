// BIOS modules: libraries translated from the user's BIOS image, built once by
// the toolchain beside the executable (the shell runs the builder), cached
// and loaded at start-up.
#pragma once

#include <cstdint>

#include "core/run/run.h"

constexpr uint32_t kBiosModuleAbi = 0x20002;
constexpr uint32_t kBiosModuleCodegenHash = 0x0BEA7895;
constexpr uint32_t kBiosModuleFormat = 2;
constexpr uint32_t kBiosModuleFlavor = 2;
constexpr uint32_t kBiosImageBytes = 0x80000;
constexpr uint32_t kBiosCachePathBytes = 1400;

// Runtime operations and words a module's own dispatch loop reaches through
// this table; modules read it at these offsets.
struct BiosHostCallbacks {
  uint64_t size;
  void (*exc_overflow)(GuestContext* ctx);
  void (*exc_break)(GuestContext* ctx, uint32_t code, uint32_t pc);
  void (*exc_address_error)(GuestContext* ctx, uint32_t address, uint32_t pc);
  void (*irq_leave_if_returned)(GuestContext* ctx);
  int32_t (*exec_dispatch)(GuestContext* ctx, uint32_t pc, uint32_t stop_pc);
  int32_t (*mem_must_interpret)(uint32_t address);
  int32_t (*mem_code_intact)(uint32_t address);
  int32_t (*mem_kernel_code_intact)(uint32_t address);
  int32_t (*game_in_text)(uint32_t pc);
  int32_t (*exec_entry_reached)();
  void (*fntrace_hook)(GuestContext* ctx, uint32_t pc);
  void (*static_hit_note)(uint32_t key);
  void (*bios_module_note)(uint32_t key);
  void (*segment_miss_log_bios)(uint32_t pc, uint32_t canonical, uint32_t ra, uint32_t sp, uint32_t frame,
                                uint32_t kind);
  int32_t (**bios_call_hook)(GuestContext* ctx, uint32_t physical_pc);
  int32_t* dispatch_depth;
  uint64_t* static_hits;
  uint32_t* last_function;
  uint64_t* bail_flattened;
  uint32_t* ram_mask;
  uint64_t* host_frame_counter;
  int32_t* mods_active;
  int32_t (*mod_dispatch_replacement_hooks)(GuestContext* ctx, uint32_t pc);
};
static_assert(sizeof(BiosHostCallbacks) == 192);

// The exports a module library must have.
using BiosModuleAbiFn = uint32_t (*)();
using BiosModuleCodegenHashFn = uint32_t (*)();
using BiosModuleInitFn = int32_t (*)(const void* overlay_services, const BiosHostCallbacks* callbacks);
using BiosModuleBackendFn = const BiosBackend* (*)();

// An image a module can be built for.
struct BiosShippedProfile {
  const char* name;  // module stem
  const char* display_name;
  uint32_t crc32;
};

// The shipped profile with this CRC-32 and size, or null.
const BiosShippedProfile* psx_bios_shipped_profile(uint32_t crc32, uint32_t size);
// The display name of a shipped profile with this CRC-32 and size, or null.
const char* psx_bios_model_name(uint32_t crc32, uint32_t size);
// 1 when the image matches a shipped profile and its module is in the cache.
int32_t psx_bios_module_cached(const char* image_path, const char* cache_root);
// Loads and registers a module library; null with the reason on failure.
const BiosBackend* psx_bios_module_load(const char* library_path, char* message, uint32_t capacity);
// 1 when the module's cache path fit into out.
int32_t psx_bios_module_cache_path(const char* cache_root, const char* name, uint32_t crc32, char* out,
                                   uint32_t capacity);
void psx_bios_host_callbacks_init(BiosHostCallbacks* table);
// Reads a file of 1 byte to 8 MiB and computes its CRC-32; 0 when it cannot.
int32_t psx_bios_file_crc(const char* path, uint32_t* crc32, uint32_t* size);
void psx_bios_module_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* psx_bios_module_last_message();

// Formats into the caller's message buffer, cut to fit; a null buffer or a
// zero capacity is left alone.
void bios_module_message(char* out, uint32_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
// 1 when path names an existing regular file.
bool bios_module_file_exists(const char* path);
