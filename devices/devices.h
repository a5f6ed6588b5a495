// Console peripherals (DMA, MDEC, SPU, SIO) and the lists that walk them:
// what other subsystems may use.
#pragma once

#include "devices/device_table.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/pads.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
