// No sample bank holds data until the mod runtime's title host services exist.
#include "modrt/modrt.h"

const uint8_t* mod_sample_bank(uint32_t, uint32_t* length) {
  if (length) *length = 0;
  return nullptr;
}
