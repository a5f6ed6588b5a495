/*
 * Defines the peripheral hook table and the serial trace total, so both can be used before any
 * device is installed.
 */
#include "core/hooks/devices.h"

uint32_t devices_sio_trace_total = 0;

DevicesHooks devices_hooks = {
    .sio_exchange_active = [] { return false; },
    .sio_tick_ack = [](uint32_t) { return int32_t(0); },
    .sio_card_trace_note_imask = [](uint32_t, uint32_t) {},
    .spu_control = [] { return uint16_t(0); },
    .dma_cdrom_channel_armed = [] { return false; },
    .mdec_recently_active = [](uint32_t) { return false; },
};
