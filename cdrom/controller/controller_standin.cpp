// Neutral CD-ROM controller until the real one lands: registers read 0,
// writes are dropped, nothing is ever due, the save record is empty.
#include "cdrom/controller/controller.h"

uint32_t cdrom_read_register(uint32_t) { return 0; }
void cdrom_write_register(uint32_t, uint32_t) {}
void cdrom_run_event(uint32_t) {}
uint32_t cdrom_cycles_to_next_event(uint32_t) { return kNoDeviceEvent; }
void cdrom_apply_pending_speed_divisor() {}

uint32_t cdrom_state_size() { return 0; }
void cdrom_save_state(uint8_t*) {}
bool cdrom_load_state(const uint8_t*, uint32_t size) { return size == 0; }
void cdrom_state_snapshot(CdromStateSnapshot*) {}
