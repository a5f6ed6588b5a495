// What the mouse controls ask of save states' diagnostics: the on-screen
// message sink for their notices. Save states fill the table at start-up;
// until then messages go nowhere (savestate.cpp).
#pragma once

struct InputSavestateHooks {
  void (*diag_osd_message)(const char* text, int duration_ms);
};

extern InputSavestateHooks input_savestate_hooks;
