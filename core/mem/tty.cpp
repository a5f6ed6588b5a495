// Guest character output: a 64 KiB ring of every byte and a line buffer
// printed to standard error.
#include <cstdlib>
#include <cstring>

#include "core/mem/mem.h"
#include "platform/print.h"

namespace {

// Collects guest output a byte at a time into a ring that can be read back and a line that is
// printed when it ends or fills.
constexpr uint32_t kRingBytes = 65536;
constexpr uint32_t kLineBytes = 256;

struct Tty {
  char* ring;  // allocated on first use
  uint64_t total;
  char line[kLineBytes + 1];
  uint32_t line_length;
};
Tty tty;

void flush_line() {
  tty.line[tty.line_length] = 0;
  platform_print_stderr("tty: %s\n", tty.line);
  tty.line_length = 0;
}

}  // namespace

void psx_tty_putc(int ch) {
  if (!tty.ring) tty.ring = static_cast<char*>(std::calloc(kRingBytes, 1));
  // The mask wraps the running total because the ring size is a power of two: byte 65537 lands at
  // index 1.
  if (tty.ring) tty.ring[tty.total & (kRingBytes - 1)] = char(ch);
  ++tty.total;
  if (ch == '\n' || tty.line_length == kLineBytes) {
    flush_line();
    if (ch == '\n' || ch == '\r') return;
  }
  if (ch != '\r') tty.line[tty.line_length++] = char(ch);
}

// Copies the newest bytes, oldest first, and adds no terminator.
uint32_t psx_tty_tail(char* buffer, uint32_t max, uint64_t* total) {
  if (total) *total = tty.total;
  uint64_t n = max;
  if (tty.total < n) n = tty.total;
  if (n > kRingBytes) n = kRingBytes;
  if (buffer && n > 0 && tty.ring) {
    for (uint64_t i = 0; i < n; ++i) buffer[i] = tty.ring[(tty.total - n + i) & (kRingBytes - 1)];
  }
  return uint32_t(n);
}

// The ring stays allocated for reuse.
void psx_tty_reset() {
  tty.total = 0;
  tty.line_length = 0;
}
