// Loads a BIOS module library, checks its ABI, hands it the runtime's tables
// and registers its backend.
#include <string>

#include "core/core.h"
#include "core/hooks/debug.h"
#include "core/hooks/mods.h"
#include "core/hooks/overlay.h"
#include "core/hooks/recompiled.h"
#include "core/run/bios_dispatch_words.h"
#include "core/run/bios_module.h"
#include "platform/platform.h"

namespace {

// Entry points looked up by name in the module. They start null, accept_module calls them only
// once every lookup has succeeded, and they must not be used after the library is closed.
struct ModuleExports {
  BiosModuleAbiFn abi;
  BiosModuleCodegenHashFn codegen_hash;
  BiosModuleInitFn init;
  BiosModuleBackendFn backend;
};

// The cast takes the symbol's signature on faith; the ABI tag is the check on that. A failed
// lookup leaves *out null, and its error text is dropped because the caller reports one message
// for all the exports.
template <typename Fn>
bool find_export(PlatformLibrary* library, const char* name, Fn* out) {
  std::string error;
  *out = reinterpret_cast<Fn>(platform_library_symbol(library, name, error));
  return *out != nullptr;
}

// The module's checks of the runtime's tables; the reason on refusal.
const BiosBackend* accept_module(const ModuleExports& exports, char* message, uint32_t capacity) {
  // Both tags are compared before init runs, so a module with a different tag never receives the
  // callback tables.
  if (exports.abi() != kBiosModuleAbi) {
    bios_module_message(message, capacity, "ABI tag %08x != host %08x", exports.abi(), kBiosModuleAbi);
    return nullptr;
  }
  if (exports.codegen_hash() != kBiosModuleCodegenHash) {
    bios_module_message(message, capacity, "codegen hash %08x != host %08x", exports.codegen_hash(),
                        kBiosModuleCodegenHash);
    return nullptr;
  }
  // The module keeps the table for as long as it stays loaded: the process.
  static BiosHostCallbacks callbacks;
  // The table is refilled on each call, and its address is the same for each module that gets this
  // far.
  psx_bios_host_callbacks_init(&callbacks);
  if (!exports.init(overlay_hooks.overlay_host_services_init(), &callbacks)) {
    bios_module_message(message, capacity, "module init refused the callback tables");
    return nullptr;
  }
  const BiosBackend* backend = exports.backend();
  // psx_bios_module_load reads backend->image without a further test, so an incomplete descriptor
  // has to be refused here.
  if (!backend || !backend->image || !backend->run || !backend->run_until) {
    bios_module_message(message, capacity, "module descriptor incomplete");
    return nullptr;
  }
  // Registration is the last step that can refuse. Nothing after it fails, so the library is never
  // closed once its backend is registered.
  if (!psx_bios_backend_register(backend)) {
    bios_module_message(message, capacity, "backend registry full");
    return nullptr;
  }
  return backend;
}

}  // namespace

// Entries taken from the hook tables are copied as they stand at this call, so a hook replaced
// later does not reach a table already filled. Entries such as dispatch_depth and ram_mask are
// addresses of host variables, through which the module sees later changes. A member not named
// here becomes zero.
void psx_bios_host_callbacks_init(BiosHostCallbacks* table) {
  *table = BiosHostCallbacks{
      .size = sizeof(BiosHostCallbacks),
      .exc_overflow = psx_exc_overflow,
      .exc_break = psx_exc_break,
      .exc_address_error = psx_exc_address_error,
      .irq_leave_if_returned = psx_irq_leave_if_returned,
      .exec_dispatch = psx_exec_dispatch,
      .mem_must_interpret = psx_mem_must_interpret,
      .mem_code_intact = psx_mem_code_intact,
      .mem_kernel_code_intact = psx_mem_kernel_code_intact,
      .game_in_text = recompiled_hooks.rec_game_in_text,
      .exec_entry_reached = psx_exec_entry_reached,
      .fntrace_hook = psx_fntrace_hook,
      .static_hit_note = debug_hooks.dbg_static_hit_note,
      .bios_module_note = debug_hooks.dbg_bios_module_note,
      .segment_miss_log_bios = psx_segment_miss_log_bios,
      .bios_call_hook = &rec_bios_call_hook,
      .dispatch_depth = &psx_exec.dispatch_depth,
      .static_hits = &rec_bios_dispatch_counters.static_hits,
      .last_function = &last_function_key,
      .bail_flattened = &rec_bios_dispatch_counters.bail_flattened,
      .ram_mask = &psx_memory_map.ram_mask,
      .host_frame_counter = &psx_host_frame_counter,
      .mods_active = &mod_hooks_active,
      .mod_dispatch_replacement_hooks = mods_hooks.mod_dispatch_replacement_hooks,
  };
}

// On success the handle is deliberately not closed, because the returned descriptor comes from the
// module. On failure the result is null and the reason is in message; success leaves message
// untouched.
const BiosBackend* psx_bios_module_load(const char* library_path, char* message, uint32_t capacity) {
  if (!bios_module_file_exists(library_path)) {
    bios_module_message(message, capacity, "module file missing");
    return nullptr;
  }
  std::string error;
  PlatformLibrary* library = platform_library_open(library_path, error);
  if (!library) {
    bios_module_message(message, capacity, "LoadLibrary failed (%s)", error.c_str());
    return nullptr;
  }
  ModuleExports exports{};
  // The chain stops at the first missing export, so the later members may still be null when
  // complete is false.
  bool complete = find_export(library, "psx_bios_module_abi", &exports.abi) &&
                  find_export(library, "psx_bios_module_codegen_hash", &exports.codegen_hash) &&
                  find_export(library, "psx_bios_module_init", &exports.init) &&
                  find_export(library, "psx_bios_module_backend", &exports.backend);
  if (!complete) {
    platform_library_close(library);
    bios_module_message(message, capacity, "not a BIOS module (exports missing)");
    return nullptr;
  }
  const BiosBackend* backend = accept_module(exports, message, capacity);
  // accept_module has already written the reason, so only the library is left to release.
  if (!backend) {
    platform_library_close(library);
    return nullptr;
  }
  const BiosImageInfo* image = backend->image;
  // The image pointer was checked by accept_module, but its name may be null and is then shown as
  // "?".
  psx_bios_module_log("loaded %s (%s, CRC %08X)", library_path, image->image_id ? image->image_id : "?",
                      image->crc32);
  return backend;
}
