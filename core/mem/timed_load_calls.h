// The timed loads translated code calls: the load-delay switch, the timed
// reads and the poll-proof cycles. Their RAM step inline is in timed_loads.h.
#pragma once

#include <cstdint>

struct GuestContext;

// PSX_LOAD_DELAY: -1 until read, then 1 on or 0 off. Translated code tests
// the word and calls psx_load_delay_enabled only while it is unset.
extern int32_t psx_load_delay_cached;
int32_t psx_load_delay_enabled();
uint32_t psx_mem_read32_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_mem_read16_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_mem_read8_timed(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_mem_read32_cop2(GuestContext* ctx, uint32_t address);
// psx_mem_read32_timed for a load that the caller found to read GPUREAD
// (psx_mem_read_is_gpuread), from the one register `base`.
uint32_t psx_mem_read32_gpuread_timed(GuestContext* ctx, uint32_t target, uint32_t base);
// psx_mem_read16_timed for a load that the caller found to read the register
// `port` of the device window (psx_mem_read_is_port), from the one register
// `base`: `read_if_quiet` is the port's cell's quiet reader as the cell holds
// it and `wait` the port's halfword wait with the wait switch on.
uint32_t psx_mem_read16_port_timed(GuestContext* ctx, uint32_t (*read_if_quiet)(uint32_t), uint32_t port,
                                   uint32_t wait, uint32_t target, uint32_t base);

// PSX_POLL_PROOF: -1 until read, then the extra cycles every RAM load costs.
extern int32_t psx_poll_proof_cached;
int32_t psx_poll_proof_cycles();
