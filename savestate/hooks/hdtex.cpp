/*
 * Default table: saving yields no block and loading reports success without reading its input.
 */
#include "savestate/hooks/hdtex.h"

SavestateHdtexHooks savestate_hdtex_hooks = {
    .hdtex_save_state_block = [](uint8_t**, size_t*) { return 0; },
    .hdtex_load_state_block = [](const uint8_t*, size_t) { return 1; },
};
