// The identity of a guest code image: what a translated game module was made
// from, so that start-up can tell whether a description's executable is it.
#include "core/core.h"

void psx_code_image_digest(uint32_t load_address, const uint8_t* text, uint32_t bytes, uint8_t out[32]) {
  // The physical address: the KUSEG, KSEG0 and KSEG1 forms load the same RAM.
  const uint32_t physical = load_address & 0x1FFFFFFF;
  const uint8_t address[4] = {uint8_t(physical), uint8_t(physical >> 8), uint8_t(physical >> 16),
                              uint8_t(physical >> 24)};
  Sha256State state;
  psx_sha256_init(&state);
  psx_sha256_update(&state, address, sizeof address);
  psx_sha256_update(&state, text, bytes);
  psx_sha256_final(&state, out);
}
