// SPU: the registers at 0x1F801C00-0x1F801FFF and SPUCNT for the sample
// events of the scheduler.
#pragma once

#include <cstdint>

uint32_t spu_read_register(uint32_t address);
void spu_write_register(uint32_t address, uint32_t value);
uint16_t spu_control();

// The CD audio input: interleaved stereo 16-bit frames at 44100 Hz from the
// CD-ROM controller. n of 0 or less adds nothing.
void spu_cd_audio_push(const int16_t* frames, int32_t n);
void spu_cd_audio_reset();

// Boot reset, save record and the "spu_status" debug record.
void spu_init();
uint32_t spu_state_size();
void spu_save_state(uint8_t* destination);
bool spu_load_state(const uint8_t* source, uint32_t size);
struct SpuStatusSnapshot {};
void spu_status_snapshot(SpuStatusSnapshot* record);
