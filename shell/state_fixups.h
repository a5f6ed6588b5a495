// Host fix-ups around boots and save states.
#pragma once

// Before a BIOS image is activated: the per-frame host step starts afresh.
void shell_reset_frame_state();
// After a save state was loaded: the frame step's transient state is reset
// and the post-load probe armed when PSX_POST_LOAD_PROBE asks for it.
void shell_after_state_load();
// After the determinism self-check restored a state: the lighter fix-ups.
void shell_after_state_restore();
