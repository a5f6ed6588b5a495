/* Pad 1 through the BIOS's pad buffers, filled at each VBlank, and a save
   file on "bu00:" written and read back through the BIOS's card device. */
#include "../bios_kernel_calls.h"
#include "test_disc.h"

#define PAD_BYTES 34
#define CARD_CLASS 0xF4000001
#define MODE_MARK 0x2000
#define OPEN_READ 1
#define OPEN_WRITE 2
#define OPEN_CREATE 0x200
#define SAVE_PATH "bu00:BAVARN-00022SAVE"
#define RECORD_BYTES 128

static uint8_t pad1[PAD_BYTES], pad2[PAD_BYTES];

void pads_start(void) {
  k_init_pad(pad1, PAD_BYTES, pad2, PAD_BYTES);
  k_start_pad();
}

/* The pad reports a pressed button as a 0 bit, so the halfword is inverted: bytes 0xFE, 0xFF give
   0x0001. A nonzero status byte reads as no buttons. */
uint32_t pads_buttons(void) {
  if (pad1[0] != 0) return 0;
  return (uint32_t)(uint16_t) ~(pad1[2] | pad1[3] << 8);
}

void card_start(void) {
  static const uint32_t specs[4] = {0x0004, 0x0100, 0x2000, 0x8000};
  k_enter_critical();
  for (int i = 0; i < 4; ++i) k_enable_event(k_open_event(CARD_CLASS, specs[i], MODE_MARK, 0));
  k_exit_critical();
  k_init_card(1);
  k_start_card();
  k_card_info(0x00);
}

struct SaveRecord {
  char tag[16];
  uint32_t frame, state, check;
  uint8_t rest[RECORD_BYTES - 28];
};

void card_save_and_load(uint32_t frame, uint32_t state) {
  static struct SaveRecord out, in;
  k_memset(&out, 0, sizeof out);
  k_strcpy(out.tag, "VARNLODE SAVE");
  out.frame = frame;
  out.state = state;
  for (uint32_t i = 0; i < sizeof out.rest; ++i) out.rest[i] = (uint8_t)(state >> (8 * (i & 3)));
  /* The check field is still 0 from the memset here, so whoever verifies a record must zero it
     before taking the CRC. */
  out.check = crc32_update(0, &out, sizeof out);

  /* The upper half asks for a file of one block. A failed create is passed over, since the file
     may already exist. */
  int fd = k_open(SAVE_PATH, OPEN_CREATE | 1 << 16);
  if (fd >= 0) k_close(fd);
  fd = k_open(SAVE_PATH, OPEN_WRITE);
  const int wrote = k_write(fd, &out, sizeof out);
  k_close(fd);

  /* The static buffer still holds the previous call's record; cleared, a failed read cannot pass
     for a good one. */
  k_memset(&in, 0, sizeof in);
  fd = k_open(SAVE_PATH, OPEN_READ);
  const int read = k_read(fd, &in, sizeof in);
  k_close(fd);
  k_printf("card: wrote %d, read %d, %s, record %08x\n", wrote, read,
           k_memcmp(&in, &out, sizeof in) == 0 ? "same" : "different", out.check);
}
