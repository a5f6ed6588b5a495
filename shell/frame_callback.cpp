#include "shell/frame_callback.h"

#include "savestate/savestate.h"
#include "shell/exit_signals.h"
#include "shell/frame_step.h"
#include "shell/pacing.h"

void shell_frame_callback() {
  // A due restore of the self-check ends this frame here.
  savestate_selfcheck_frame_hook();
  shell_update_guest_rate();
  FrameStepResult result;
  shell_frame_step(&result);
  shell_exit_if_stop_requested();
}
