// The post-load probe: for 300 guest frames after a save state was loaded,
// one line of deltas per frame on standard error, stalls (frames in which the
// guest wrote nothing to the GPU) with where the guest was meanwhile, and a
// summary at the end.
#pragma once

// Arms the probe for 300 frames with fresh baselines (the save-state load
// fix-ups do this when PSX_POST_LOAD_PROBE starts with '1').
void shell_post_load_probe_arm();
// Stops a probe still running.
void shell_post_load_probe_disarm();
// One probe frame at the end of the per-frame host step; nothing while off.
void shell_post_load_probe_step(int accelerating, int presented);
// Whether the probe is running (other parts collect extra figures then).
bool shell_post_load_probe_active();

void shell_post_load_probe_print_stall_pcs(const char* label);
void shell_post_load_probe_print_live_pcs(const char* label);
