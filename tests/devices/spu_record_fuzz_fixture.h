// The SPU state the record fuzz entry loads over and its seeds are saved
// from: a reset machine with a voice playing a looping block into the reverb
// and a few CD frames queued.
#pragma once

#include "core/core.h"
#include "devices/spu/spu.h"

inline void spu_fuzz_playing_state() {
  psx_sched_zero();
  spu_init();
  spu_catch_up();
  const uint16_t block[8] = {0x0724, 0x1357, 0x9BDF, 0x2468, 0xACE0, 0x1111, 0x7777, 0x8888};
  spu_write_register(0x1F801DA6, 0x1000 / 8);
  for (uint16_t w : block) spu_write_register(0x1F801DA8, w);
  spu_write_register(0x1F801C34, 0x0C00);    // voice 3 pitch
  spu_write_register(0x1F801C36, 0x1000 / 8);  // voice 3 start
  spu_write_register(0x1F801D98, 1u << 3);   // into the reverb
  spu_write_register(0x1F801DA2, 0xE000);
  spu_write_register(0x1F801DAA, 0x8085);    // on, reverb writes, CD audio
  spu_write_register(0x1F801D88, 1u << 3);
  const int16_t cd[8] = {100, -100, 200, -200, 300, -300, 400, -400};
  spu_cd_audio_push(cd, 4);
  psx_scheduler.cycle += 768 * 2 + 100;
  spu_catch_up();
}
