// Registry of BIOS backends and the active one that every guest run goes to.
// The built-in module's backends are registered first, at start-up, by the
// translated code that carries them (recompiled_install_hooks).
#include <cstring>

#include "core/run/run.h"

namespace {

// Holds the registered backends as pointers in a fixed array, in order of registration, and a
// separate active view through which guest runs go. Registering only makes a backend findable:
// until psx_bios_backend_activate fills the view, the run functions do nothing. The searches go
// from the oldest entry, so the first match wins. They read each entry's image untested, relying
// on registration having refused a null one. Since pointers are kept, a backend and its image must
// outlive the registry.
struct Registry {
  uint32_t count;
  const BiosBackend* slots[kBiosBackendSlots];
};
Registry registry;
ActiveBiosBackend active;

void append(const BiosBackend* backend) { registry.slots[registry.count++] = backend; }

}  // namespace

// A backend counts as already present by address, not by image. That test precedes the capacity
// test, so repeating a registration still succeeds when the array is full.
int32_t psx_bios_backend_register(const BiosBackend* backend) {
  if (!backend || !backend->image) return 0;
  for (uint32_t i = 0; i < registry.count; ++i) {
    if (registry.slots[i] == backend) return 1;
  }
  if (registry.count >= kBiosBackendSlots) return 0;
  append(backend);
  return 1;
}

uint32_t psx_bios_backend_count() { return registry.count; }

const BiosBackend* psx_bios_backend_at(uint32_t index) {
  return index < registry.count ? registry.slots[index] : nullptr;
}

const BiosBackend* psx_bios_backend_find(const char* name) {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < registry.count; ++i) {
    const char* id = registry.slots[i]->image->image_id;
    if (id && std::strcmp(id, name) == 0) return registry.slots[i];
  }
  return nullptr;
}

const BiosBackend* psx_bios_backend_first_bundled() {
  for (uint32_t i = 0; i < registry.count; ++i) {
    if (registry.slots[i]->image->bundled) return registry.slots[i];
  }
  return nullptr;
}

int32_t psx_bios_backend_any_external() {
  for (uint32_t i = 0; i < registry.count; ++i) {
    if (!registry.slots[i]->image->bundled) return 1;
  }
  return 0;
}

const BiosBackend* psx_bios_backend_find_image(uint32_t crc32, uint32_t size) {
  for (uint32_t i = 0; i < registry.count; ++i) {
    const BiosImageInfo* image = registry.slots[i]->image;
    if (image->crc32 == crc32 && image->size == size) return registry.slots[i];
  }
  return nullptr;
}

// The image description is copied, while the map and patch ranges stay pointers into the backend's
// data. Configuring comes last because it reads the new active image; passing zeros requests both
// HLE tiers off, so they must be configured again after a switch.
int32_t psx_bios_backend_activate(const BiosBackend* backend) {
  if (!backend || !backend->image) return 0;
  active.backend = backend;
  active.image = *backend->image;
  active.kernel_map = backend->kernel_map;
  active.kernel_map_count = uint32_t(backend->kernel_map_count);
  active.patch_ranges = backend->patch_ranges;
  active.patch_range_count = uint32_t(backend->patch_range_count);
  psx_bios_hle_configure(0, 0);
  return 1;
}

void psx_bios_backend_run(GuestContext* ctx, uint32_t pc) {
  if (active.backend && active.backend->run) active.backend->run(ctx, pc);
}

void psx_bios_backend_run_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  if (active.backend && active.backend->run_until) active.backend->run_until(ctx, pc, stop_pc);
}

const ActiveBiosBackend& psx_bios_active() { return active; }
