// Registry of BIOS backends and the active one that every guest run goes to.
#include <cstring>

#include "core/run/run.h"
#include "recompiled/recompiled.h"

namespace {

struct Registry {
  uint8_t registered_bundled;
  uint32_t count;
  const BiosBackend* slots[kBiosBackendSlots];
};
Registry registry;
ActiveBiosBackend active;

// The built-in backends are known before main runs.
const bool bundled_at_start = (psx_bios_backend_register_bundled(), true);

void append(const BiosBackend* backend) { registry.slots[registry.count++] = backend; }

}  // namespace

void psx_bios_backend_register_bundled() {
  if (registry.registered_bundled) return;
  registry.registered_bundled = 1;
  for (uint32_t i = 0; i < rec_bios_bundled_backend_count && registry.count < kBiosBackendSlots; ++i) {
    if (rec_bios_bundled_backends[i]) append(rec_bios_bundled_backends[i]);
  }
}

int32_t psx_bios_backend_register(const BiosBackend* backend) {
  psx_bios_backend_register_bundled();
  if (!backend || !backend->image) return 0;
  for (uint32_t i = 0; i < registry.count; ++i) {
    if (registry.slots[i] == backend) return 1;
  }
  if (registry.count >= kBiosBackendSlots) return 0;
  append(backend);
  return 1;
}

uint32_t psx_bios_backend_count() {
  psx_bios_backend_register_bundled();
  return registry.count;
}

const BiosBackend* psx_bios_backend_at(uint32_t index) {
  psx_bios_backend_register_bundled();
  return index < registry.count ? registry.slots[index] : nullptr;
}

const BiosBackend* psx_bios_backend_find(const char* name) {
  psx_bios_backend_register_bundled();
  if (!name) return nullptr;
  for (uint32_t i = 0; i < registry.count; ++i) {
    const char* id = registry.slots[i]->image->image_id;
    if (id && std::strcmp(id, name) == 0) return registry.slots[i];
  }
  return nullptr;
}

const BiosBackend* psx_bios_backend_first_bundled() {
  psx_bios_backend_register_bundled();
  for (uint32_t i = 0; i < registry.count; ++i) {
    if (registry.slots[i]->image->bundled) return registry.slots[i];
  }
  return nullptr;
}

int32_t psx_bios_backend_any_external() {
  psx_bios_backend_register_bundled();
  for (uint32_t i = 0; i < registry.count; ++i) {
    if (!registry.slots[i]->image->bundled) return 1;
  }
  return 0;
}

const BiosBackend* psx_bios_backend_find_image(uint32_t crc32, uint32_t size) {
  psx_bios_backend_register_bundled();
  for (uint32_t i = 0; i < registry.count; ++i) {
    const BiosImageInfo* image = registry.slots[i]->image;
    if (image->crc32 == crc32 && image->size == size) return registry.slots[i];
  }
  return nullptr;
}

int32_t psx_bios_backend_activate(const BiosBackend* backend) {
  psx_bios_backend_register_bundled();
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
