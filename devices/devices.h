// Console peripherals (DMA, MDEC, SPU, SIO), their start-up and the device
// table they join: what other subsystems may use.
#pragma once

#include "core/devices/device_table.h"
#include "devices/dma/dma.h"
#include "devices/install_hooks.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/pads.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
