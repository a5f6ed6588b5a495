// The BIOS module log line, the last message and the callers' message buffers.
#include <cstdarg>
#include <cstdio>

#include "core/run/bios_module.h"
#include "platform/print.h"

namespace {

// Longer log lines are cut to 511 characters plus the terminating zero.
constexpr size_t kLastMessageBytes = 512;

char last_message[kLastMessageBytes];

}  // namespace

void bios_module_message(char* out, uint32_t capacity, const char* format, ...) {
  if (!out || capacity == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, capacity, format, args);
  va_end(args);
}

// Formats into last_message first and prints from there, so the printed and the stored text agree.
void psx_bios_module_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(last_message, sizeof last_message, format, args);
  va_end(args);
  platform_print_stdout("psx_bios_module: %s\n", last_message);
}

// The next log call overwrites this text; it is empty before the first.
const char* psx_bios_module_last_message() { return last_message; }
