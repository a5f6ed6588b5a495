// No translated BIOS module is built into this executable: its table is
// empty and no bundled backend is listed, so a BIOS runs only as a module
// library built from the user's image.
#include "recompiled/recompiled.h"

const BiosModuleTables rec_bios_module_tables = {};
const BiosBackend* const rec_bios_bundled_backends[1] = {nullptr};
const uint32_t rec_bios_bundled_backend_count = 0;
