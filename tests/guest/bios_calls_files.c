/* Devices and files as SDK programs use them: a driver of the program's
   own added, opened, read, listed and removed (AddDrv, DelDrv, ListDrv,
   add_nullcon_driver); rename and undelete on a memory card; cd and a
   relative path on the disc; and the card calls _card_chan, card_write_test,
   _card_load, _card_auto and _bu_init. */
#include <stdint.h>

#include "bios_checks.h"

/* Three groups of checks run in turn: a table of functions is registered as the device "ram" and
   driven by ordinary file calls, files on a freshly formatted card are renamed, erased and
   restored, and disc names are resolved against a current directory. The driver's functions leave
   counters and the opened path in static variables, which the checks read after each call. Most
   steps use what the step before left behind, so their order matters. */
#define OPEN_READ 1
#define OPEN_CREATE 0x200
#define CARD_CLASS 0xF4000001
#define SPEC_DONE 0x0004
#define ERR_EXISTS 0x11
#define ERR_CROSS_DEVICE 0x12
#define ERR_UNKNOWN_DEVICE 0x13

/* Function slots are found by index: drivers() fills 0 for init, 1 for open, 3 for close, 4 for
   ioctl and 5 for read. */
struct Dcb {
  const char* name;
  uint32_t flags, sector_size;
  const char* long_name;
  void* functions[16];
};
struct DirEntry {
  char name[20];
  uint32_t attribute, size, next, first_sector, reserved;
};

static const char ram_text[] = "driver bytes";
static uint32_t driver_inits, driver_opens, driver_closes;
/* ram_open copies into this without a bound, so a path handed to the driver may have at most 15
   characters. */
static char opened_path[16];

static void ram_init(void) { ++driver_inits; }
static int ram_open(void* fcb, const char* path, uint32_t mode) {
  (void)fcb;
  (void)mode;
  ++driver_opens;
  k_strcpy(opened_path, path);
  return 0;
}
/* Keeps no position: each read starts again at the first byte. A request for 32 bytes gives 13,
   the 12 characters and the terminating zero. */
static int ram_read(void* fcb, char* dst, uint32_t length) {
  (void)fcb;
  uint32_t n = length < sizeof ram_text ? length : sizeof ram_text;
  for (uint32_t i = 0; i < n; ++i) dst[i] = ram_text[i];
  return (int)n;
}
static int ram_close(void* fcb) {
  (void)fcb;
  ++driver_closes;
  return 0;
}
/* The sum shows that both arguments arrive: 5 and 7 must give 12. */
static int ram_ioctl(void* fcb, uint32_t command, uint32_t argument) {
  (void)fcb;
  return (int)(command + argument);
}

static void drivers(void) {
  static struct Dcb ram = {"ram", 0x03, 1, "RAM DISK", {0}};
  ram.functions[0] = ram_init;
  ram.functions[1] = ram_open;
  ram.functions[3] = ram_close;
  ram.functions[4] = ram_ioctl;
  ram.functions[5] = ram_read;
  check("AddDrv installs a driver", k_add_drv(&ram) == 1 && driver_inits == 1);
  check("AddDrv refuses a name twice", k_add_drv(&ram) == 0);
  int fd = k_open("ram:NOTES", OPEN_READ);
  char text[32];
  k_memset(text, 0, sizeof text);
  int n = k_read(fd, text, sizeof text);
  k_printf("driver read: %d '%s' from '%s'\n", n, text, opened_path);
  check("open and read go to the driver", fd >= 2 && driver_opens == 1 && n == sizeof ram_text);
  check("isatty and ioctl by the driver", k_isatty(fd) == 1 && k_ioctl(fd, 5, 7) == 12);
  k_close(fd);
  check("close goes to the driver", driver_closes == 1);
  k_list_drv();
  /* The && order matters: the driver goes first, then the open must fail, and only then does errno
     belong to that open. */
  check("DelDrv removes it", k_del_drv("ram") == 1 && k_open("ram:NOTES", OPEN_READ) == -1 &&
                                 k_get_errno() == ERR_UNKNOWN_DEVICE);
  check("DelDrv of no driver", k_del_drv("none") == 0);
  check("the console is a terminal", k_isatty(1) == 1);
  /* Comes after the terminal check above, since from here on handle 1 is expected to be no
     terminal. */
  k_add_nullcon_driver();
  check("add_nullcon_driver puts in the dummy console", k_isatty(1) == 0);
}

static int card_events_done(uint32_t event) { return k_test_event(event); }

static void card_files(void) {
  struct DirEntry entry;
  uint32_t done = k_open_event(CARD_CLASS, SPEC_DONE, MODE_MARK, 0);
  k_enable_event(done);
  k_init_card(1);
  k_start_card();
  k_bu_init();
  /* Formatting first gives the checks an empty directory, whatever the card held. */
  check("format", k_format("bu00:") == 1);
  /* The upper half of the mode is the size in blocks, here 1. KEEP exists only to be the occupied
     target of a later rename. */
  k_close(k_open("bu00:BAVARN-00002OLD", OPEN_CREATE | 1 << 16));
  k_close(k_open("bu00:BAVARN-00002KEEP", OPEN_CREATE | 1 << 16));
  check("rename", k_rename("bu00:BAVARN-00002OLD", "bu00:BAVARN-00002NEW") == 1);
  check("rename shows the new name",
        k_firstfile("bu00:BAVARN-00002N*", &entry) != 0 && k_strcmp(entry.name, "BAVARN-00002NEW") == 0);
  check("the old name is gone", k_firstfile("bu00:BAVARN-00002OLD", &entry) == 0);
  check("rename onto a file", k_rename("bu00:BAVARN-00002NEW", "bu00:BAVARN-00002KEEP") == 0 &&
                                  k_get_errno() == ERR_EXISTS);
  check("rename across cards", k_rename("bu00:BAVARN-00002NEW", "bu10:BAVARN-00002NEW") == 0 &&
                                   k_get_errno() == ERR_CROSS_DEVICE);
  check("erase", k_erase("bu00:BAVARN-00002NEW") == 1 && k_firstfile("bu00:BAVARN-00002NEW", &entry) == 0);
  /* Needs the erase just before it; the next check in turn needs the file restored. */
  check("undelete", k_undelete("bu00:BAVARN-00002NEW") == 1 && k_firstfile("bu00:BAVARN-00002NEW", &entry) != 0);
  check("undelete of a file not deleted", k_undelete("bu00:BAVARN-00002NEW") == 0);
  /* The file calls above may have left the event marked. Testing it takes the mark, so the next
     check sees only its own call's completion. */
  k_test_event(done);
  check("card_write_test", k_card_clear(0x00) == 1 && card_events_done(done) && k_card_chan() == 0);
  k_test_event(done);
  check("_card_load", k_card_load(0x00) == 1 && card_events_done(done));
  k_card_auto(0);
  k_stop_card();
  k_close_event(done);
}

static void disc_directory(void) {
  check("cd of a card is refused", k_cd("bu00:\\") == 0);
  check("cd", k_cd("cdrom:\\DATA") == 1);
  int fd = k_open("cdrom:TEXT.TXT;1", OPEN_READ);
  char text[8];
  k_memset(text, 0, sizeof text);
  /* Five bytes go into eight zeroed ones, so the text is terminated for the comparison. */
  check("a relative path starts at cd's directory", fd >= 2 && k_read(fd, text, 5) == 5 &&
                                                        k_strcmp(text, "Bytes") == 0);
  k_close(fd);
  /* The same name with a leading backslash starts at the root, where the disc must have no such
     file. */
  check("an absolute path does not", k_open("cdrom:TEXT.TXT;1", OPEN_READ) >= 2 &&
                                          k_open("cdrom:\\TEXT.TXT;1", OPEN_READ) == -1);
}

void program_main(void) {
  k_printf("files: start\n");
  drivers();
  card_files();
  disc_directory();
  k_printf("files: done\n");
}
