/* B(15h) and InitPad with no pad in either port: the button word reads
   0xFFFF for both within a frame, the buffers FFh. */
#include <stdint.h>

#include "bios_checks.h"

#define PAD_BYTES 0x22
#define OLD_PAD_TYPE 0x20000000

static volatile uint32_t button_word;
static uint8_t pad1[PAD_BYTES], pad2[PAD_BYTES];

void program_main(void) {
  uint32_t home[2];
  k_printf("no pads: start\n");
  k_enter_critical();
  button_word = 0;
  check("B(15h) returns 2", k_pad_init_old_home(OLD_PAD_TYPE, (uint32_t*)&button_word, 0, 0, home) == 2);
  wait_vblanks(1);
  k_printf("button word after a frame: %x\n", button_word);
  check("B(15h) with no pad gives 0xFFFF within a frame", button_word == 0xFFFFFFFF);
  k_stop_pad();
  k_init_pad(pad1, PAD_BYTES, pad2, PAD_BYTES);
  k_start_pad();
  wait_vblanks(1);
  check("InitPad buffers with no pad", pad1[0] == 0xFF && pad1[2] == 0xFF && pad1[3] == 0xFF && pad2[0] == 0xFF);
  k_stop_pad();
  k_exit_critical();
  k_printf("no pads: done\n");
}
