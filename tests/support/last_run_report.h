// Reads "psx_last_run_report.json" the way another program would: python3's
// json module must accept it whole, then a few keys are taken from it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "tests/support/run_command.h"

struct LastRunReportKeys {
  bool parsed = false;
  std::string reason;
  std::string exit_origin;
  std::string access;  // the "seh" block's, empty without one
  std::string output;  // python's, for failure messages
};

// The value of a python expression over the parsed JSON file `r` (a report,
// heartbeat or dump), printed as JSON; empty when the file does not parse.
inline std::string json_file_value(const std::filesystem::path& path, const std::string& expression) {
  const CommandResult result = run_command("python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); "
                                           "print(json.dumps(" + expression + "))' '" + path.string() + "'");
  if (result.exit_code != 0 || result.output.empty()) return "";
  return result.output.substr(0, result.output.size() - 1);
}

inline std::string last_run_report_value(const std::filesystem::path& path, const std::string& expression) {
  return json_file_value(path, expression);
}

// The freeze and crash dumps in folder, by name.
inline std::vector<std::filesystem::path> freeze_dumps(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> dumps;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("psx_freeze_dump_", 0) == 0) dumps.push_back(entry.path());
  }
  return dumps;
}

// A fresh folder for one child's post-mortem files.
inline std::filesystem::path post_mortem_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnlode_post_mortem_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

inline LastRunReportKeys read_last_run_report(const std::filesystem::path& path) {
  const CommandResult result = run_command(
      "python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); "
      "print(r[\"reason\"]); print(r[\"exit_origin\"]); print(r.get(\"seh\", {}).get(\"access\", \"\"))' '" +
      path.string() + "'");
  LastRunReportKeys keys;
  keys.output = result.output;
  if (result.exit_code != 0) return keys;
  const size_t first = result.output.find('\n');
  const size_t second = result.output.find('\n', first + 1);
  const size_t third = result.output.find('\n', second + 1);
  if (third == std::string::npos) return keys;
  keys.parsed = true;
  keys.reason = result.output.substr(0, first);
  keys.exit_origin = result.output.substr(first + 1, second - first - 1);
  keys.access = result.output.substr(second + 1, third - second - 1);
  return keys;
}
