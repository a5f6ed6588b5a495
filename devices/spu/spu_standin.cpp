// Neutral SPU until the real one lands: registers read 0, writes are dropped,
// SPUCNT stays 0 (no sample events), CD audio is dropped, the save record is
// empty.
#include "devices/spu/spu.h"

uint32_t spu_read_register(uint32_t) { return 0; }
void spu_write_register(uint32_t, uint32_t) {}
uint16_t spu_control() { return 0; }
void spu_cd_audio_push(const int16_t*, int32_t) {}
void spu_cd_audio_reset() {}

void spu_init() {}
uint32_t spu_state_size() { return 0; }
void spu_save_state(uint8_t*) {}
bool spu_load_state(const uint8_t*, uint32_t size) { return size == 0; }
void spu_status_snapshot(SpuStatusSnapshot*) {}
