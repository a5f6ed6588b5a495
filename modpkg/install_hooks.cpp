// What mod packages answer to the diagnostics.
#include "modpkg/launch_timing.h"
#include "modpkg/modpkg.h"
#include "savestate/hooks/modpkg.h"

void modpkg_install_hooks() {
  savestate_modpkg_hooks.shell_launch_timings_snapshot = shell_launch_timings_snapshot;
  savestate_modpkg_hooks.shell_launch_stage_name = shell_launch_stage_name;
}
