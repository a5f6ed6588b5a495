// No texture pack loaded: nothing is replaced, dumped or watched.
#include "gpu/hooks/hdtex.h"

// Gives every hook a default that does nothing, with both queries answering 0, so callers need no
// null check. Constant initialisation makes the table usable before any start-up code has run.
constinit HdtexHooks hdtex_hooks = {
    .hdtex_attach_vram = [](uint16_t*) {},
    .hdtex_wants_vram_notify = [] { return 0; },
    .hdtex_dumping_enabled = [] { return 0; },
    .hdtex_note_vram_write = [](int, int, int, int) {},
    .hdtex_note_upload_begin = [](int, int, int, int) {},
    .hdtex_note_vram_upload = [](int, int, int, int, const uint16_t*) {},
    .hdtex_note_vram_copy = [](int, int, int, int, int, int) {},
    .hdtex_finish_vram_copy = [] {},
    .hdtex_note_texture_use = [](uint32_t, int, int, HdtexUvBox, uint32_t, int) {},
};
