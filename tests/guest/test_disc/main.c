/* The bundled test disc's program, run the way a game runs: paced by
   VBlank events, it draws a spinning cube, a sprite the pad moves, the MDEC
   picture and a line of text every frame, plays an SPU voice and XA audio
   from the disc and saves to the memory card. Milestone lines give
   checksums of what it computed and of the displayed frame, so that runs can
   be compared line by line. */
#include "../bios_kernel_calls.h"
#include "test_disc.h"

#define VBLANK_CLASS 0xF2000003
#define SPEC_INTERRUPTED 0x0002
#define MODE_MARK 0x2000
#define LAST_FRAME 120
#define PAD_UP 0x0010
#define PAD_RIGHT 0x0020
#define PAD_DOWN 0x0040
#define PAD_LEFT 0x0080

static uint32_t vblank;

static void start_vblank_events(void) {
  k_enter_critical();
  vblank = k_open_event(VBLANK_CLASS, SPEC_INTERRUPTED, MODE_MARK, 0);
  k_enable_event(vblank);
  k_enable_timer_irq(3);
  k_exit_critical();
}

static int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

static void report_frame(uint32_t frame, int x, int y) {
  k_printf("frame %d: sprite %d,%d geometry %08x display %08x\n", frame, x, y, frame_geometry_crc(),
           gpu_vram_crc(0, 0, SCREEN_W, SCREEN_H));
}

void program_main(void) {
  k_printf("test disc: start\n");
  gte_enable();
  start_vblank_events();
  pads_start();
  card_start();
  gpu_start_display();
  gpu_upload_texture();
  k_printf("texture: vram %08x\n", gpu_vram_crc(640, 0, 32, 32));
  k_printf("mdec: result %d\n", mdec_show_picture());
  k_printf("sound: read back %08x\n", sound_start_voice());
  k_printf("xa: commands answered %x\n", xa_start());

  int x = 24, y = 96;
  uint32_t state = 0;
  for (uint32_t frame = 1;; ++frame) {
    k_wait_event(vblank);
    const uint32_t buttons = pads_buttons();
    x = clamp(x + ((buttons & PAD_RIGHT) ? 2 : 0) - ((buttons & PAD_LEFT) ? 2 : 0), 0, SCREEN_W - 32);
    y = clamp(y + ((buttons & PAD_DOWN) ? 2 : 0) - ((buttons & PAD_UP) ? 2 : 0), 0, SCREEN_H - 32);
    const int drive = xa_poll();
    if (drive != 0) k_printf("xa: the drive reported %d\n", drive);
    frame_draw(frame * 2, x, y, frame);
    state = crc32_update(state, &frame, 4) ^ frame_geometry_crc();
    if (frame % 30 == 0) report_frame(frame, x, y);
    if (frame == 60) k_printf("sound: voice %08x\n", sound_voice_state());
    if (frame == 20) k_printf("xa: %s\n", xa_heard() ? "heard" : "silent");
    if (frame == 90) card_save_and_load(frame, state);
    if (frame == LAST_FRAME) k_printf("test disc: done %08x\n", state);
  }
}
