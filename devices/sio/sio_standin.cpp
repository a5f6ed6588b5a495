// Neutral SIO port until the real one lands: registers read 0, writes are
// dropped, nothing is ever due or exchanged, the save record is empty.
#include "devices/sio/sio.h"

uint32_t sio_read_register(uint32_t) { return 0; }
void sio_write_register(uint32_t, uint32_t) {}
void sio_tick_ack(uint32_t) {}
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_next_event(uint32_t) { return kNoDeviceEvent; }
uint32_t sio_trace_total() { return 0; }
bool sio_exchange_active() { return false; }

void sio_reset() {}
uint32_t sio_state_size() { return 0; }
void sio_save_state(uint8_t*) {}
bool sio_load_state(const uint8_t*, uint32_t size) { return size == 0; }
void sio_pace_snapshot(SioPaceSnapshot*) {}
