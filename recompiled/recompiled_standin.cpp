// No translated BIOS module is built in yet: the bundled list is empty.
#include "recompiled/recompiled.h"

const BiosBackend* const rec_bios_bundled_backends[1] = {nullptr};
const uint32_t rec_bios_bundled_backend_count = 0;
