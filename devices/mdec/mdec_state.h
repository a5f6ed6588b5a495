// The MDEC's state and what its files share; not for other subsystems.
#pragma once

#include <atomic>
#include <cstdint>

#include "devices/mdec/mdec.h"

struct MdecState {
  uint32_t command;
  uint32_t expected_halfwords;
  uint32_t input_count;
  uint16_t* params;  // grown, never shrunk
  uint32_t params_capacity;
  uint8_t* output;  // grown, never shrunk
  uint32_t output_size;
  uint32_t output_pos;
  uint32_t output_capacity;
  uint8_t quant_luma[64];
  uint8_t quant_chroma[64];
  int16_t idct_scale[64];  // transposed, pre-shifted
  uint8_t output_bit15;
  uint8_t output_signed;
  uint8_t output_depth;  // 0 4-bit, 1 8-bit, 2 24-bit, 3 15-bit
  uint8_t current_block;
  uint8_t busy;
  uint8_t input_full;
  uint8_t enable_dma_in;
  uint8_t enable_dma_out;
  uint32_t last_status;
  uint32_t decode_macroblocks;
  uint32_t decode_blocks;
  uint32_t decode_stop_reason;
  uint32_t decode_input_pos;
  uint32_t decode_input_end;
  uint32_t dma_in_words;
  uint32_t dma_out_words;
  uint32_t dma_read_underflows;
};

extern MdecState mdec;
extern uint32_t mdec_decodes;
constexpr int64_t kMdecNoDecode = -1000;
// Guest cycle of the last colour decode; the watchdog reads it.
extern std::atomic<int64_t> mdec_last_decode_cycle;

constexpr uint8_t kMdecDepth24 = 2;
constexpr uint8_t kMdecDepth15 = 3;

// Grows a buffer to at least `need` elements: from `first` when empty,
// doubling. False (buffer unchanged) when the allocation fails.
bool mdec_grow(void** buffer, uint32_t* capacity, uint32_t need, uint32_t first, uint32_t element_size);
// Runs the collected command (mdec_decode.cpp); leaves the MDEC idle.
void mdec_execute_command();
// Clears every field but the buffers and the tables.
void mdec_clear_fields();
