/* The pad calls as games make them, with a digital pad held on port 1 and
   nothing on port 2: B(15h) and B(16h), the older interface, then InitPad,
   StartPad and StopPad with the program's own buffers. */
#include <stdint.h>

#include "bios_checks.h"

#define PAD_BYTES 0x22
#define OLD_PAD_TYPE 0x20000001
/* Square, Start and Select held on port 1, as PAD_dr gives them (bytes
   swapped); no pad on port 2. */
#define HELD_WORD 0xFFFFF67F

static volatile uint32_t button_word;
static uint8_t pad1[PAD_BYTES], pad2[PAD_BYTES];

static void old_interface(void) {
  uint32_t home[2];
  check("B(15h) refuses another type", k_pad_init_old_home(0x10000000, (uint32_t*)&button_word, 1, 2, home) == 0);
  button_word = 0x12345678;
  int result = k_pad_init_old_home(OLD_PAD_TYPE, (uint32_t*)&button_word, 0x1111, 0x2222, home);
  check("B(15h) returns 2", result == 2);
  check("B(15h) writes the caller's home words", home[0] == 0x1111 && home[1] == 0x2222);
  wait_vblanks(1);
  k_printf("button word after a frame: %x\n", button_word);
  check("B(15h) fills the button word within a frame", button_word == HELD_WORD);
  check("no pad on port 2 reads 0xFFFF", (button_word >> 16) == 0xFFFF);
  button_word = 0;
  check("B(16h) returns the buttons", k_pad_read() == HELD_WORD);
  check("B(16h) stores them too", button_word == HELD_WORD);
  k_stop_pad();
}

static void own_buffers(void) {
  k_memset(pad1, 0x5A, sizeof pad1);
  k_memset(pad2, 0x5A, sizeof pad2);
  k_init_pad(pad1, PAD_BYTES, pad2, PAD_BYTES);
  check("InitPad zero-fills", pad1[0] == 0 && pad2[PAD_BYTES - 1] == 0);
  k_start_pad();
  wait_vblanks(2);
  k_printf("pad 1: %x %x %x %x\n", pad1[0], pad1[1], pad1[2], pad1[3]);
  k_printf("pad 2: %x %x %x %x\n", pad2[0], pad2[1], pad2[2], pad2[3]);
  check("a held pad's buttons", pad1[0] == 0 && pad1[1] == 0x41 && pad1[2] == 0xF6 && pad1[3] == 0x7F);
  check("no pad: status and buttons FFh", pad2[0] == 0xFF && pad2[2] == 0xFF && pad2[3] == 0xFF);
  k_stop_pad();
  pad1[0] = 0x77;
  wait_vblanks(2);
  check("StopPad stops the polls", pad1[0] == 0x77);
}

void program_main(void) {
  k_printf("pads: start\n");
  k_enter_critical();
  old_interface();
  own_buffers();
  k_exit_critical();
  k_printf("pads: done\n");
}
