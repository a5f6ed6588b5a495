/* The overlay disc's programs, included with their settings: loads the
   overlay from its disc into RAM and calls it, OVERLAY_PASSES of work a
   call. With OVERLAY_EVERY_FRAME each call is followed by a wait for VBlank
   with interrupts off, its argument the calls made so far tagged 0x0E5A0000,
   so that every VBlank finds the program in the same place and the runner's
   trace shows the count in a0; without it the calls follow each other as
   fast as they run. */
#include <stdint.h>

#include "../bios_kernel_calls.h"

#define OVERLAY_FILE "cdrom:\\OVERLAY.BIN;1"
#define OVERLAY_ADDRESS 0x80100000u
#define OVERLAY_MAX_BYTES 8192
#define CALL_TAG 0x0E5A0000u

typedef uint32_t (*OverlayStep)(uint32_t* state, uint32_t round, uint32_t passes);

void wait_vblank_tagged(uint32_t tag);

static uint32_t state[256];

void program_main(void) {
  const int fd = k_open(OVERLAY_FILE, 1);
  const int bytes = k_read(fd, (void*)OVERLAY_ADDRESS, OVERLAY_MAX_BYTES);
  k_close(fd);
  k_flush_cache();
  k_printf("overlay host: %d bytes of overlay at %x\n", bytes, OVERLAY_ADDRESS);
  uint32_t seed = 0x2545F491u;
  for (uint32_t i = 0; i < 256; ++i) {
    seed ^= seed << 7;
    seed ^= seed >> 9;
    state[i] = seed;
  }
  const OverlayStep step = (OverlayStep)OVERLAY_ADDRESS;
  uint32_t calls = 0;
#ifdef OVERLAY_EVERY_FRAME
  k_enter_critical();
  wait_vblank_tagged(CALL_TAG);
#endif
  for (;;) {
    step(state, calls, OVERLAY_PASSES);
    ++calls;
#ifdef OVERLAY_EVERY_FRAME
    wait_vblank_tagged(CALL_TAG | calls);
#endif
  }
}
