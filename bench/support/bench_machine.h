// The guest machine a benchmark runs against: the devices installed, one
// context wired to the bus, the interrupt controller and the scheduler, reset
// once.
#pragma once

#include "core/core.h"
#include "tests/support/machine_subsystems.h"

inline GuestContext& bench_machine() {
  static GuestContext ctx = [] {
    install_machine_subsystems();
    GuestContext c;
    psx_guest_context_init(&c);
    psx_mem_set_sr_pointer(&c.cop0[kCop0Sr]);
    psx_irq_set_cause_pointer(&c.cop0[kCop0Cause]);
    psx_sched_zero();
    psx_irq_reset();
    psx_timers_reset();
    return c;
  }();
  return ctx;
}
