// A child process's output read up to a line it prints.
#pragma once

#include <string>

#include "platform/platform.h"

// Appends the child's output to `output` until it holds `line` as a whole
// line; false when the output ended first.
inline bool read_output_until(VarnlodeV4::ChildProcess& child, std::string& output, const std::string& line) {
  char chunk[4096];
  while (output.find(line + "\n") == std::string::npos) {
    const long count = platform_process_read_output(child, chunk, sizeof chunk);
    if (count <= 0) return false;
    output.append(chunk, size_t(count));
  }
  return true;
}
