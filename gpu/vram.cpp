// The guest's video memory: 1024 x 512 pixels of 16 bits.
#include "gpu/ports.h"

namespace {
alignas(64) uint16_t guest_vram[kVramWidth * kVramHeight];
}

uint16_t* gpu_vram() { return guest_vram; }
