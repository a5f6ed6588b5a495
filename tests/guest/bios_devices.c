/* Uses OpenBIOS's pad and memory-card services the way games do and reports
   through the kernel's printf: pad buffers filled on VBlank, card sectors
   with their events, and a file on "bu00:". A first run creates and writes
   the file; a run after a restart finds it, reads it back and erases it. */
#include <stdint.h>

#include "bios_kernel_calls.h"

/* Pads are polled into buffers, then raw card sectors are read and their events looked up, then a
   card file is created or read back depending on whether it already exists. The groups must run in
   this order: sectors() starts the card service that files() uses and stops at its end. One sector
   buffer serves the raw reads and the file transfers, so each use overwrites the last. */
#define VBLANK_CLASS 0xF2000003
#define CARD_CLASS 0xF4000001
#define SPEC_INTERRUPTED 0x0002
#define MODE_MARK 0x2000
#define PAD_BYTES 0x22
#define SHORT_PAD_BYTES 4
#define OPEN_READ 1
#define OPEN_WRITE 2
#define OPEN_CREATE 0x200
#define FILE_NAME "BAVARN-00001TEST"
#define FILE_PATH "bu00:" FILE_NAME
#define BLOCK_BYTES 0x2000

struct DirEntry {
  char name[20];
  uint32_t attribute, size, next, first_sector, reserved;
};

static uint8_t pad1[PAD_BYTES];
/* One byte longer than the size given to the kernel; the extra byte shows whether a poll writes
   past the end. */
static uint8_t pad2[SHORT_PAD_BYTES + 1];
static uint8_t sector[128];

/* Entry i here belongs to entry i of the names below and of the event handles, so the three arrays
   must keep the same order. */
static const uint32_t card_specs[4] = {0x0004, 0x0100, 0x2000, 0x8000};
static const char* const card_outcomes[4] = {"done", "no card", "new card", "error"};
static uint32_t card_events[4];

/* Must be entered in a critical section and returns in one. Interrupts are on only during the
   wait, as no VBlank event could arrive otherwise. */
static void wait_frames(int frames) {
  uint32_t vblank = k_open_event(VBLANK_CLASS, SPEC_INTERRUPTED, MODE_MARK, 0);
  k_enable_event(vblank);
  k_enable_timer_irq(3);
  k_exit_critical();
  for (int i = 0; i < frames; ++i) k_wait_event(vblank);
  k_enter_critical();
  k_close_event(vblank);
}

static void pads(void) {
  pad2[SHORT_PAD_BYTES] = 0xA5;
  k_enter_critical();
  k_init_pad(pad1, PAD_BYTES, pad2, SHORT_PAD_BYTES);
  k_start_pad();
  k_printf("pads before a poll: %x %x\n", pad1[0], pad1[1]);
  wait_frames(2);
  k_printf("pad 1: %x %x %x %x %x\n", pad1[0], pad1[1], pad1[2], pad1[3], pad1[4]);
  k_printf("pad 2: %x %x %x %x, past its buffer %x\n", pad2[0], pad2[1], pad2[2], pad2[3], pad2[SHORT_PAD_BYTES]);
  k_stop_pad();
  /* A poll that still ran would overwrite this marker within the two frames. */
  pad1[0] = 0x77;
  wait_frames(2);
  k_printf("stopped: %x\n", pad1[0]);
  k_exit_critical();
}

/* Looks once without waiting and takes the mark of the first event found. Marks further down the
   list stay set for a later call. */
static const char* card_outcome(void) {
  for (int i = 0; i < 4; ++i) {
    if (k_test_event(card_events[i])) return card_outcomes[i];
  }
  return "none";
}

static void sectors(void) {
  k_enter_critical();
  /* The events are open and enabled before the card service starts, so no outcome is missed. */
  for (int i = 0; i < 4; ++i) {
    card_events[i] = k_open_event(CARD_CLASS, card_specs[i], MODE_MARK, 0);
    k_enable_event(card_events[i]);
  }
  k_exit_critical();
  k_init_card(1);
  k_start_card();
  k_card_info(0x00);
  k_printf("card 1 info: %s\n", card_outcome());
  k_card_info(0x10);
  k_printf("card 2 info: %s, status %x\n", card_outcome(), k_card_status(1));
  k_new_card();
  int started = k_card_read(0x00, 0, sector);
  k_printf("sector 0: %d %s %c%c\n", started, card_outcome(), sector[0], sector[1]);
  /* The first sector past a card's end: 0x400 sectors of 128 bytes are numbered 0 to 0x3FF. */
  k_printf("sector 0x400: %d\n", k_card_read(0x00, 0x400, sector));
}

/* Clears the whole sector first, so the text is followed by zeros and nothing from the last
   transfer is written. The text must fit in 127 characters. */
static void write_text(int fd, uint32_t at, const char* text) {
  k_memset(sector, 0, sizeof sector);
  k_strcpy((char*)sector, text);
  k_lseek(fd, at, 0);
  k_printf("write at %x: %d\n", at, k_write(fd, sector, sizeof sector));
}

/* The buffer is cleared so that a failed read prints an empty string, not old data. */
static void read_text(int fd, uint32_t at) {
  k_memset(sector, 0, sizeof sector);
  k_printf("seek: %d\n", k_lseek(fd, at, 0));
  int n = k_read(fd, sector, sizeof sector);
  k_printf("read at %x: %d '%s'\n", at, n, (char*)sector);
}

static void create_file(void) {
  /* Asks for 2 blocks, 0x4000 bytes in all, so that the write at 0x2000 lands in the second one. */
  int fd = k_open(FILE_PATH, OPEN_CREATE | 2 << 16);
  k_printf("create: %d\n", fd >= 2);
  k_close(fd);
  k_printf("create again: %d %x\n", k_open(FILE_PATH, OPEN_CREATE | 1 << 16), k_get_errno());
  fd = k_open(FILE_PATH, OPEN_WRITE);
  write_text(fd, 0, "first block of the file");
  write_text(fd, BLOCK_BYTES, "second block");
  k_printf("misaligned: %d %x\n", k_write(fd, sector, 100), k_get_errno());
  /* Moves to the end of the file, where the following sector write has no room left. */
  int end = k_lseek(fd, 0, 2);
  int past = k_write(fd, sector, sizeof sector);
  k_printf("past the end: %x %d %x\n", end, past, k_get_errno());
  k_printf("close: %d\n", k_close(fd) == fd);
}

static void read_back(struct DirEntry* entry) {
  k_printf("found: %s %x %x\n", entry->name, entry->size, entry->attribute);
  k_printf("only one: %d\n", k_nextfile(entry) == 0);
  int fd = k_open(FILE_PATH, OPEN_READ);
  read_text(fd, BLOCK_BYTES);
  read_text(fd, 0);
  k_close(fd);
  /* The pattern fits the test file's name: five question marks stand for 00001, TE matches itself
     and the star takes ST. */
  k_printf("erase: %d\n", k_erase("bu00:BAVARN-?????TE*"));
}

static void files(void) {
  struct DirEntry entry;
  k_printf("missing: %d %x\n", k_open("bu00:NO-SUCH-FILE", OPEN_READ), k_get_errno());
  k_printf("no device: %d %x\n", k_open("xyz:FILE", OPEN_READ), k_get_errno());
  k_printf("bad port: %d %x\n", k_open("bu20:FILE", OPEN_READ), k_get_errno());
  k_printf("no card: %d %x\n", k_open("bu10:FILE", OPEN_READ), k_get_errno());
  /* The card itself records which run this is: a file found is read and erased, so a further run
     would create it again. */
  if (k_firstfile("bu00:BAVARN*", &entry)) {
    read_back(&entry);
    k_printf("after erase: %d\n", k_firstfile("bu00:*", &entry) != 0);
  } else {
    k_printf("no file yet\n");
    create_file();
  }
  k_stop_card();
}

void devices_main(void) {
  k_printf("devices: start\n");
  pads();
  sectors();
  files();
  k_printf("devices: done\n");
}

/* The program's own entry; the disc boot's program brings its own. */
__attribute__((weak)) void program_main(void) { devices_main(); }
