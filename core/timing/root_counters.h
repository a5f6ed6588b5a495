// Root counters 0-2.
#pragma once

#include <cstdint>

uint32_t psx_timers_read(uint32_t address);
uint32_t psx_timers_write(uint32_t address, uint32_t value);
void psx_timers_step(uint32_t cycles);
uint32_t psx_timers_next_event(uint32_t mask);
// Brings the counters up to date with the cycles stepped so far; called
// around a change of what a tick of theirs is (the video standard).
void psx_timers_settle();
void psx_timers_reset();
void psx_timers_save_state(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                           uint32_t rests[3]);
void psx_timers_load_state(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                           const uint32_t toggles[3], const uint32_t rests[3]);
void psx_timers_snapshot(uint32_t n, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irq_fired);
void psx_timers_step_per_tick(uint32_t cycles);
