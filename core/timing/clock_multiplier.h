// Guest clock multiplier and the gate that holds it to 1.
#pragma once

#include <cstdint>

void psx_sched_set_clock_multiplier(uint32_t m);
void psx_sched_set_mod_gate(int on);
int psx_sched_set_gate_open(int open);
void psx_sched_set_gate_reader(uint32_t (*reader)(uint32_t address, uint32_t width));
int psx_sched_add_gate_condition(uint32_t address, uint32_t width, uint32_t mask, uint32_t value);
void psx_sched_clear_gate_conditions();
void psx_sched_gate_poll();
uint32_t psx_sched_clock_multiplier();
void psx_sched_recompute_multiplier();
struct ClockRecord {
  uint32_t scale_fraction;
  uint32_t gate_open;
  uint32_t gate_holds;
};
void psx_sched_clock_state_save(ClockRecord* record);
uint32_t psx_sched_clock_state_load(const ClockRecord* record);
