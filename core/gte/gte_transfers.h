// What the CPU's coprocessor-2 instructions call of the GTE: the register
// transfers, the screen-register store's precision hook and the timed command.
#pragma once

#include <cstdint>

struct GuestContext;

// Transfers (MFC2/SWC2, CFC2, MTC2/LWC2, CTC2). The register number is the low
// 8 bits of `reg`; numbers above 31 read 0 and are not written.
uint32_t gte_read_data(const GuestContext* ctx, uint32_t reg);
uint32_t gte_read_control(const GuestContext* ctx, uint32_t reg);
void gte_write_data(GuestContext* ctx, uint32_t reg, uint32_t value);
void gte_write_control(GuestContext* ctx, uint32_t reg, uint32_t value);
// After an SWC2 stored screen register `reg` to `address`.
void pgxp_sxy_write_hook(uint32_t address, uint32_t reg);

// Runs one command with its timing; `command` is the instruction's low 25 bits.
void gte_command(GuestContext* ctx, uint32_t command);
