/*
 * Gives the hook a default answer, so it can always be called.
 */
#include "render_gl/hooks/hdtex.h"

GlHdtexHooks gl_hdtex_hooks = {
    .hdtex_mode_on = [] { return 0; },
};
