/* Pads: InitPad's buffers filled on every VBlank by the pad/card handler at
   priority 2, which StartPad and StartCard queue and StopPad and StopCard
   take out (card transfers run inside their calls). The older interface,
   B(15h) and B(16h), polls into the kernel's own buffers and hands out a
   button word. */
#include "kernel.h"

#define PAD_BUFFER_BYTES 0x22
#define STATUS_OK 0x00
#define STATUS_NO_REPLY 0xFF
#define PAD_PRIORITY 2
#define VBLANK_BIT 1u

static uint8_t* pad_buffer[2];
static uint32_t pad_buffer_size[2];
static int pad_enabled;
static int clear_vblank = 1;
static int vblank_clear_before;

#define OLD_PAD_DIGITAL 0x20000000
#define OLD_PAD_ANY 0x20000001
#define ID_DIGITAL 0x41
#define ID_NEGCON 0x23
#define NO_BUTTONS 0xFFFF
static uint8_t kernel_pad_buffer[2][PAD_BUFFER_BYTES];
static uint32_t* button_word;
static int button_word_set;

/* One poll of a port into its buffer, never past the size InitPad was
   given. */
static void poll_pad(int slot) {
  uint8_t reply[PAD_BUFFER_BYTES];
  uint8_t rx;
  uint32_t length = 0;
  reply[0] = STATUS_NO_REPLY;
  sio_select(slot);
  if (sio_exchange(0x01, &rx, 1) && sio_exchange(0x42, &reply[1], 1) && sio_exchange(0x00, &rx, 1) &&
      rx == 0x5A) {
    uint32_t halfwords = reply[1] & 0x0F;
    uint32_t data_bytes = 2 * (halfwords ? halfwords : 16);
    length = 2;
    while (length < 2 + data_bytes) {
      int last = length + 1 == 2 + data_bytes;
      int acked = sio_exchange(0x00, &reply[length], !last);
      ++length;
      if (!acked) break;
    }
    reply[0] = length == 2 + data_bytes ? STATUS_OK : STATUS_NO_REPLY;
  }
  sio_release();
  /* No reply: the status, and the ID and buttons as an idle line reads
     them, so a game sees no button pressed rather than all of them. */
  if (reply[0] != STATUS_OK) {
    length = 4;
    for (uint32_t i = 0; i < length; ++i) reply[i] = 0xFF;
  }
  uint8_t* buffer = pad_buffer[slot];
  uint32_t size = pad_buffer_size[slot];
  for (uint32_t i = 0; i < length && i < size; ++i) buffer[i] = reply[i];
}

/* One port's buttons for B(16h): the two bytes swapped; a digital pad's
   as they are, a neGcon's with its analog I and II as buttons, anything
   else none. */
static uint32_t old_pad_buttons(const uint8_t* buffer) {
  uint32_t buttons = (uint32_t)buffer[2] << 8 | buffer[3];
  if (buffer[0] != STATUS_OK) return NO_BUTTONS;
  if (buffer[1] == ID_DIGITAL) return buttons;
  if (buffer[1] != ID_NEGCON) return NO_BUTTONS;
  buttons |= 0x07C7;
  if (buffer[5] > 0x10) buttons &= ~0x40u;
  if (buffer[6] > 0x10) buttons &= ~0x80u;
  return buttons;
}

uint32_t pad_read(void) {
  uint32_t word = old_pad_buttons(kernel_pad_buffer[0]) | old_pad_buttons(kernel_pad_buffer[1]) << 16;
  /* As the console's: with no word given, a manual call stores at 0. */
  IO32(button_word ? (uint32_t)button_word : 0x80000000) = word;
  return word;
}

static int pad_card_irq(void) {
  if (!(I_STAT & I_MASK & VBLANK_BIT)) return 0;
  if (pad_enabled) {
    for (int slot = 0; slot < 2; ++slot) {
      if (pad_buffer[slot]) poll_pad(slot);
    }
    if (button_word_set) pad_read();
  }
  if (clear_vblank) I_STAT = ~VBLANK_BIT;
  return 0;
}

#define POINTERS __attribute__((section(".kernel.pointers")))
static IntElem pad_card_element POINTERS = {0, 0, pad_card_irq, 0};

int init_pad(uint8_t* buffer1, uint32_t size1, uint8_t* buffer2, uint32_t size2) {
  pad_buffer[0] = buffer1;
  pad_buffer_size[0] = buffer1 ? size1 : 0;
  pad_buffer[1] = buffer2;
  pad_buffer_size[1] = buffer2 ? size2 : 0;
  for (int slot = 0; slot < 2; ++slot) {
    for (uint32_t i = 0; i < pad_buffer_size[slot]; ++i) pad_buffer[slot][i] = 0;
  }
  button_word_set = 0;
  pad_enabled = 1;
  sio_init();
  return 1;
}

/* B(15h): the kernel's buffers, FFh until the first poll; the caller's
   home words are written by its entry (kernel_entry.S). */
int pad_init_old(uint32_t type, uint32_t* buttons) {
  if (type != OLD_PAD_DIGITAL && type != OLD_PAD_ANY) return 0;
  memset(kernel_pad_buffer, 0xFF, sizeof kernel_pad_buffer);
  init_pad(kernel_pad_buffer[0], PAD_BUFFER_BYTES, kernel_pad_buffer[1], PAD_BUFFER_BYTES);
  memset(kernel_pad_buffer, 0xFF, sizeof kernel_pad_buffer);
  button_word = buttons;
  button_word_set = buttons != 0;
  start_pad_card();
  return 2;
}

void set_pad_enabled(int flag) { pad_enabled = flag != 0; }

/* StartPad and StartCard. The handler acknowledges VBlank itself, so while
   it is queued the VBlank root counter's handler leaves VBlank to the
   chain. */
int start_pad_card(void) {
  /* Asked of the chain, which SetConf may have emptied since. */
  if (!int_queued(PAD_PRIORITY, &pad_card_element)) {
    enqueue_int(PAD_PRIORITY, &pad_card_element);
    vblank_clear_before = change_clear_rcnt(3, 0);
  }
  I_MASK |= VBLANK_BIT;
  return 1;
}

/* StopPad and StopCard. */
int stop_pad_card(void) {
  if (!dequeue_int(PAD_PRIORITY, &pad_card_element)) return 1;
  change_clear_rcnt(3, vblank_clear_before);
  return 1;
}

int change_clear_pad(int flag) {
  int old = clear_vblank;
  clear_vblank = flag != 0;
  return old;
}
