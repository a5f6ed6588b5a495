/*
 * Formats each message over the previous one in a fixed buffer, from which the latest is read.
 */
#include "overlay/overlay_log.h"

#include <cstdarg>
#include <cstdio>

namespace {
char last_message[256];
}

void overlay_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(last_message, sizeof last_message, format, args);
  va_end(args);
}

const char* overlay_last_message() { return last_message; }
