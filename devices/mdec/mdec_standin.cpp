// Neutral MDEC until the real one lands: registers read 0, writes are
// dropped, the save record is empty.
#include "devices/mdec/mdec.h"

uint32_t mdec_read_register(uint32_t) { return 0; }
void mdec_write_register(uint32_t, uint32_t) {}

void mdec_init() {}
uint32_t mdec_state_size() { return 0; }
void mdec_save_state(uint8_t*) {}
bool mdec_load_state(const uint8_t*, uint32_t size) { return size == 0; }
void mdec_state_snapshot(MdecStateSnapshot*) {}
