/*
 * Connects the peripherals to the core at start-up: each device goes into the device table under
 * its own slot, and single functions go into devices_hooks, through which the core can call them
 * without naming the device code.
 */
#include "devices/install_hooks.h"

#include "core/hooks/devices.h"
#include "devices/devices.h"
#include "devices/dma/dma_registers.h"
#include "devices/mdec/mdec_registers.h"
#include "devices/sio/sio_registers.h"
#include "devices/spu/spu_registers.h"

void devices_install_hooks() {
  device_table_register(kSlotSio, kSioDevice);
  device_table_register(kSlotDma, kDmaDevice);
  device_table_register(kSlotMdec, kMdecDevice);
  device_table_register(kSlotSpu, kSpuDevice);
  devices_hooks.sio_exchange_active = sio_exchange_active;
  devices_hooks.sio_tick_ack = sio_tick_ack;
  devices_hooks.sio_card_trace_note_imask = sio_card_trace_note_imask;
  devices_hooks.spu_control = spu_control;
  devices_hooks.dma_cdrom_channel_armed = dma_cdrom_channel_armed;
  devices_hooks.mdec_recently_active = mdec_recently_active;
}
