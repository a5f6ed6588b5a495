// The recompiler and the compiler run as child processes with argument
// vectors; their output goes where the builder's goes.
#include <cstdio>

#include "platform/platform.h"
#include "tools/bios_module_build/bios_module_build.h"

namespace VarnlodeV4 {

namespace {

bool finished_well(ChildProcess& child, const std::string& program, std::string& error) {
  int exit_code = -1;
  if (platform_process_wait(child, -1, &exit_code) != ProcessWaitResult::exited) {
    error = "lost track of " + program;
    return false;
  }
  if (exit_code != 0) {
    error = program + " exited " + std::to_string(exit_code);
    return false;
  }
  return true;
}

}  // namespace

bool run_tools(const std::vector<std::vector<std::string>>& commands, std::string& error) {
  // What the children print must come after what the builder printed.
  std::fflush(stdout);
  std::vector<ChildProcess> children(commands.size());
  bool all_well = true;
  for (size_t i = 0; i < commands.size() && all_well; ++i) {
    ProcessSpawnOptions options;
    options.argv = commands[i];
    std::string spawn_error;
    if (!platform_process_spawn(options, children[i], spawn_error)) {
      error = "cannot start " + commands[i][0] + ": " + spawn_error;
      all_well = false;
    }
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    std::string child_error;
    if (children[i].started() && !finished_well(children[i], commands[i][0], child_error) && all_well) {
      error = child_error;
      all_well = false;
    }
  }
  return all_well;
}

bool run_tool(const std::vector<std::string>& argv, std::string& error) { return run_tools({argv}, error); }

}  // namespace VarnlodeV4
