// The SIO's entry of the device table.
#include "devices/sio/sio_registers.h"

#include "core/timing/vblank.h"
#include "devices/sio/sio.h"

namespace {
// Ties the SIO's register, timing and save functions into the tables that the emulator core works
// from. A save section's payload goes through the size check of sio_state_size_valid in
// payload_allowed, separately from the load function.
constexpr DeviceSection kSioSections[] = {
    {.id = kSectionSio,
     .size = sio_state_size,
     .save = sio_save_state,
     .load = sio_load_state,
     .size_allowed = section_length_fits_32_bits,
     .payload_allowed = [](const uint8_t* data, uint32_t size) { return sio_state_size_valid(data, size) != 0; },
     .required_from = kStateOldestVersion}};
}  // namespace

// The event callback takes no argument, so it asks for every interrupt line; the IRQ and wake
// callbacks use the same function directly with the mask they are given.
constinit const DeviceEntry kSioDevice = {
    .name = "sio",
    .registers = sio_register_lanes<sio_read_register, sio_write_register, sio_read_is_quiet, sio_read16_if_quiet>(),
    .reset = sio_reset,
    .step = sio_advance,
    .cycles_to_next_event = [] { return sio_cycles_to_next_event(kEveryIrqLine); },
    .cycles_to_next_irq = sio_cycles_to_next_event,
    .cycles_to_next_wake = sio_cycles_to_next_event,
    .events_count_down = true,
    .events_reach = polled_slot_bit(kSlotVblank),  // a card exchange holds a frame back
    // Only a frame already due is held back.
    .next_event_reach = [] { return psx_vblank_frame_due() ? polled_slot_bit(kSlotVblank) : 0u; },
    .sections = kSioSections,
    .snapshot = device_snapshot<SioPaceSnapshot, sio_pace_snapshot>("pace_state"),
};
