// A BIOS module library as the builder publishes it, with a chosen image
// CRC-32 and ABI tag; its run entries do nothing.
#include "core/run/bios_module.h"

namespace {

void run(GuestContext*, uint32_t) {}
void run_until(GuestContext*, uint32_t, uint32_t) {}

const BiosImageInfo image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kBiosImageBytes, FAKE_MODULE_CRC, 0, "",
                             "FAKEBIOS",  0,      0};
const BiosBackend backend = {&image, run, run_until, nullptr, 0, nullptr, 0};

}  // namespace

extern "C" {
uint32_t psx_bios_module_abi() { return FAKE_MODULE_ABI; }
uint32_t psx_bios_module_codegen_hash() { return kBiosModuleCodegenHash; }
int32_t psx_bios_module_init(const void*, const BiosHostCallbacks* callbacks) {
  return callbacks && callbacks->size == sizeof(BiosHostCallbacks) && callbacks->exec_dispatch != nullptr;
}
const BiosBackend* psx_bios_module_backend() { return &backend; }
}
