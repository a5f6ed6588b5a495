// Text appended to a fixed buffer for the widescreen reports.
#pragma once

#include <cstdio>

// Never writes past the buffer's end: a piece that does not fit whole is cut
// at the end and closes the text (which stays terminated).
struct BoundedText {
  char* buffer;
  int size;
  int length = 0;
  bool full = false;

  template <typename... Args>
  void add(const char* format, Args... args) {
    if (full || size <= 0) return;
    const int room = size - length;
    const int n = std::snprintf(buffer + length, size_t(room), format, args...);
    if (n < 0 || n >= room) {
      full = true;
      length = size - 1;
      return;
    }
    length += n;
  }
};
