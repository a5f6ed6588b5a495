// CD-ROM drive and disc images: what other subsystems may use.
#pragma once

#include <cstdint>

// SHA-256 of a whole file, read in 1 MiB blocks. Returns 0 with the digest
// written, 1 when the file cannot be opened, 2 when reading failed; the
// digest is written only on success.
int sha256_file(const char* path, uint8_t digest[32]);

// Controller registers at 0x1F801800-0x1F801803 and its scheduler step.
uint32_t cdrom_read_register(uint32_t address);
void cdrom_write_register(uint32_t address, uint32_t value);
void cdrom_run_event(uint32_t n);
// Cycles to the next controller event; 0xFFFFFFFF unless bit 2 of mask is set
// and an event is pending.
uint32_t cdrom_cycles_to_next_event(uint32_t mask);
// Makes the pending speed divisor current (once the game's entry is reached).
void cdrom_apply_pending_speed_divisor();
