// The interpreter's instruction fetch outside main RAM.
#include "core/exec/interp.h"

uint32_t psx_interp_fetch_word_outside_ram(uint32_t address) {
  uint32_t word = 0;
  psx_mem_peek32(address & ~3u, &word);
  return word;
}
