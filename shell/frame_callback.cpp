#include "shell/frame_callback.h"

#include "shell/exit_signals.h"
#include "shell/frame_step.h"
#include "shell/pacing.h"

void shell_frame_callback() {
  shell_update_guest_rate();
  FrameStepResult result;
  shell_frame_step(&result);
  shell_exit_if_stop_requested();
}
