// Configures and builds varnlode and the headless runner with a translated
// game module in a build folder of their own, showing progress.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct GameBuildRequest {
  std::filesystem::path source_dir;
  std::filesystem::path build_dir;
  std::filesystem::path module_dir;
  std::string module_name;
  unsigned module_units = 0;
  unsigned jobs = 1;
  std::vector<std::string> cmake_options;  // more -D options for the configure step
};

// The programs the build makes, relative to the build folder.
inline constexpr const char* kGameBuildPrograms[] = {"bin/varnlode", "bin/headless_runner"};

// True once both programs are built. Else false with the reason in `error`:
// its first line names the folder, the lines after it are the first lines of
// the failing step's output.
bool generate_build(const GameBuildRequest& request, std::string& error);
