#include "shell/frame_callback.h"

#include "shell/exit_signals.h"
#include "shell/shell.h"

uint64_t shell_frame_counter = 0;

void shell_frame_callback() {
  ++shell_frame_counter;
  shell_apply_display_geometry();
  shell_exit_if_stop_requested();
}
