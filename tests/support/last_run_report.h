// Reads "psx_last_run_report.json" the way another program would: python3's
// json module must accept it whole, then a few keys are taken from it.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/run_command.h"

struct LastRunReportKeys {
  bool parsed = false;
  std::string reason;
  std::string exit_origin;
  std::string access;  // the "seh" block's, empty without one
  std::string output;  // python's, for failure messages
};

// The value of a python expression over the parsed report `r`, printed as
// JSON; empty when the report does not parse.
inline std::string last_run_report_value(const std::filesystem::path& path, const std::string& expression) {
  const CommandResult result = run_command("python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); "
                                           "print(json.dumps(" + expression + "))' '" + path.string() + "'");
  if (result.exit_code != 0 || result.output.empty()) return "";
  return result.output.substr(0, result.output.size() - 1);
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
