// MDEC: the data and control/status registers at 0x1F801820 and 0x1F801824.
#pragma once

#include <cstdint>

uint32_t mdec_read_register(uint32_t address);
void mdec_write_register(uint32_t address, uint32_t value);

// Boot reset, save record and the "mdec_state" debug record.
void mdec_init();
uint32_t mdec_state_size();
void mdec_save_state(uint8_t* buffer);
bool mdec_load_state(const uint8_t* buffer, uint32_t size);
struct MdecStateSnapshot {};
void mdec_state_snapshot(MdecStateSnapshot* out);
