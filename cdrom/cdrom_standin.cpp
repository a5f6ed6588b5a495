// Neutral CD-ROM controller until the real one lands: registers read 0,
// writes are dropped, nothing is ever due.
#include "cdrom/cdrom.h"

uint32_t cdrom_read_register(uint32_t) { return 0; }
void cdrom_write_register(uint32_t, uint32_t) {}
void cdrom_run_event(uint32_t) {}
uint32_t cdrom_cycles_to_next_event(uint32_t) { return 0xFFFFFFFF; }
void cdrom_apply_pending_speed_divisor() {}
