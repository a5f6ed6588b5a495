#include "shell/guest_ram_read.h"

#include "core/mem/mem.h"

// Each byte is taken at its own masked address, so a read that starts in the
// last bytes of RAM wraps instead of running past the end.
uint32_t shell_guest_ram_read(uint32_t address, uint32_t width) {
  const uint8_t* ram = psx_mem_ram();
  const uint32_t size = psx_mem_ram_size();
  if (ram == nullptr || size == 0 || (width != 1 && width != 2 && width != 4)) return 0;
  uint32_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(ram[(address + i) & (size - 1)]) << (8 * i);
  return value;
}
