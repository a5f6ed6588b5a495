// What the OpenGL renderer asks of HD texture replacement, which sits above
// it: whether HD-texture mode is on. Threaded rendering then keeps the
// game's video memory in step with the worker's snapshot at each barrier.
// A texture pack fills the table when it loads; until then the mode is off.
#pragma once

struct GlHdtexHooks {
  int (*hdtex_mode_on)();
};
extern GlHdtexHooks gl_hdtex_hooks;
