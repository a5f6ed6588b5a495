// The shell's answers to what the layers below it ask of it.
#include "core/hooks/netplay.h"
#include "shell/netplay_session.h"
#include "shell/subsystem_hooks.h"

void shell_install_hooks() {
  netplay_hooks.shell_netplay_active = shell_netplay_active;
  netplay_hooks.shell_netplay_resimulating = shell_netplay_resimulating;
  netplay_hooks.shell_netplay_sim_tick = shell_netplay_sim_tick;
  netplay_hooks.shell_netplay_cdrom_trace_enabled = shell_netplay_cdrom_trace_enabled;
}
