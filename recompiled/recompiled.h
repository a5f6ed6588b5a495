// Recompiled guest code: what other subsystems may use.
#pragma once

#include <cstdint>

struct BiosBackend;

// The BIOS backends compiled into the executable.
extern const BiosBackend* const rec_bios_bundled_backends[];
extern const uint32_t rec_bios_bundled_backend_count;
