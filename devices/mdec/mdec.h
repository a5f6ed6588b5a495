// MDEC: the data and control/status registers at 0x1F801820 and 0x1F801824.
#pragma once

#include <cstdint>

#include "devices/mdec/mdec_decode.h"

uint32_t mdec_read_register(uint32_t address);
void mdec_write_register(uint32_t address, uint32_t value);
// A command or parameter word, from the data port or a DMA word feed.
void mdec_write_command(uint32_t word);
void mdec_write_command_word(uint32_t word);

// DMA channels 0 and 1. The forward feed takes little-endian words straight
// from RAM and returns how many it took; it stops once output is waiting.
bool mdec_input_ready();
bool mdec_output_ready();
uint32_t mdec_dma_write(const uint8_t* words, uint32_t count);
uint32_t mdec_read_output_word();
uint32_t mdec_dma_read(uint32_t* words, uint32_t count);
void mdec_dma_in_finished(uint32_t address, uint32_t words);

// Movie playback: a colour decode finished at most n x 10 ms + 5 ms of guest
// time ago. Safe from other threads.
bool mdec_recently_active(uint32_t n);
uint32_t mdec_decode_count();
int64_t mdec_cycles_since_decode();  // -1 when none, or in the future

// Boot reset with its self-tests, save record and the "mdec_state" record.
void mdec_init();
uint32_t mdec_state_size();
void mdec_save_state(uint8_t* buffer);
// The checks a load makes before it changes anything; the save-state reader
// asks them of a section first.
bool mdec_state_valid(const uint8_t* buffer, uint32_t size);
bool mdec_load_state(const uint8_t* buffer, uint32_t size);
struct MdecStateSnapshot {
  uint32_t command, expected_halfwords, input_count, output_size, output_pos, output_depth, output_signed,
      output_bit15, busy, input_full, enable_dma_in, enable_dma_out, last_status, decode_macroblocks, decode_blocks,
      decode_stop_reason, decode_input_pos, decode_input_end, dma_in_words, dma_out_words, dma_read_underflows;
};
void mdec_state_snapshot(MdecStateSnapshot* out);
// The MDEC keeps no trace; these answer empty for the debug commands.
uint32_t mdec_trace_count();
uint32_t mdec_trace_read(void* out, uint32_t max_records);
void mdec_trace_clear();
