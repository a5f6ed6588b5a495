// The root counters' entry of the device table: their registers at
// 0x1F801100-0x1F80112F (halfword registers, a byte store merges into the
// register), their step and their events.
#include "core/devices/device_table.h"
#include "core/devices/register_lanes.h"
#include "core/timing/root_counters.h"

namespace {

void write_register(uint32_t address, uint32_t value) { psx_timers_write(address, value); }

}  // namespace

constinit const DeviceEntry kRootCountersDevice = {
    .name = "root_counters",
    .registers = {0x1F801100, 0x1F801130, psx_timers_read, psx_timers_read, nullptr, write_register, write_register,
                  word_merge_write8<psx_timers_read, write_register, 0x1F80113C>},
    .reset = psx_timers_reset,
    .step = psx_timers_step,
    .cycles_to_next_event = [] { return psx_timers_next_event(kEveryIrqLine); },
    .cycles_to_next_irq = psx_timers_next_event,
    .cycles_to_next_wake = psx_timers_next_event,
    .events_count_down = true,
    .events_reach = 0,  // their events raise lines and nothing more
};
