/* The GPU calls of the A table: SendGP1Command, GPU_cw, GPU_cwp,
   GetGPUStatus and gpu_sync. */
#include "kernel.h"

#define GP0 IO32(0x1F801810)
#define GP1 IO32(0x1F801814)
#define DMA2_CHCR IO32(0x1F8010A8)
#define STATUS_DMA_DIRECTION 0x60000000u
#define STATUS_READY_FOR_BLOCK 0x10000000u
#define CHCR_BUSY 0x01000000u
#define GP1_DMA_OFF 0x04000000u
/* A very long wait, so a GPU that never gets ready ends in -1. */
#define SYNC_POLLS 0x400000

static int wait_until(volatile uint32_t* reg, uint32_t mask, uint32_t want) {
  for (int polls = SYNC_POLLS; polls > 0; --polls) {
    if ((*reg & mask) == want) return 1;
  }
  return 0;
}

/* Waits for the GPU to take a command block; with DMA on, for the channel
   first, then turns DMA off. */
int gpu_sync(void) {
  if (!(GP1 & STATUS_DMA_DIRECTION)) {
    return wait_until(&GP1, STATUS_READY_FOR_BLOCK, STATUS_READY_FOR_BLOCK) ? 0 : -1;
  }
  if (!wait_until(&DMA2_CHCR, CHCR_BUSY, 0) || !wait_until(&GP1, STATUS_READY_FOR_BLOCK, STATUS_READY_FOR_BLOCK)) {
    return -1;
  }
  GP1 = GP1_DMA_OFF;
  return 0;
}

void send_gp1(uint32_t command) { GP1 = command; }

int gpu_cw(uint32_t command) {
  int result = gpu_sync();
  GP0 = command;
  return result;
}

int gpu_cwp(const uint32_t* source, uint32_t count) {
  gpu_sync();
  for (uint32_t i = 0; i < count; ++i) GP0 = source[i];
  return 0;
}

uint32_t gpu_status(void) { return GP1; }
