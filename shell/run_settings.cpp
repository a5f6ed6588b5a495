/*
 * Holds the one settings object, built on first use and shared by reference.
 */
#include "shell/run_settings.h"

ShellRunSettings& shell_run_settings() {
  static ShellRunSettings settings;
  return settings;
}
