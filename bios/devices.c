/* The device table at [0x150]: ten DCBs, "cdrom", "bu" and "tty" built in
   (served by the kernel's own code, so their function words are 0), and
   drivers programs add with AddDrv B(47h), remove with DelDrv B(48h) and
   list with B(49h); add_nullcon_driver A(99h) puts the dummy console in
   place of the serial one. */
#include "files.h"

#define DEVICE_COUNT 10
#define DCB_TABLE 0x50
#define FLAGS_BLOCK_DEVICE 0x14
#define FLAGS_DUMMY_TTY 0x01
#define FLAGS_SERIAL_TTY 0x03

static Dcb devices[DEVICE_COUNT];

static const char cdrom_name[] = "cdrom";
static const char card_name[] = "bu";
static const char tty_name[] = "tty";

static const Dcb built_in[] = {
    {cdrom_name, FLAGS_BLOCK_DEVICE, 0x800, "CD-ROM", {0}},
    {card_name, FLAGS_BLOCK_DEVICE, 0x80, "MEMORY CARD", {0}},
    {tty_name, FLAGS_SERIAL_TTY, 1, "CONSOLE", {0}},
};
static const Dcb dummy_tty = {tty_name, FLAGS_DUMMY_TTY, 1, "CONSOLE", {0}};

const Dcb* find_device(const char* name) {
  for (uint32_t i = 0; i < DEVICE_COUNT; ++i) {
    if (devices[i].name && strcmp(devices[i].name, name) == 0) return &devices[i];
  }
  return 0;
}

uint32_t device_kind(const Dcb* dcb) {
  if (dcb->name == cdrom_name) return DEVICE_CDROM;
  if (dcb->name == card_name) return DEVICE_CARD;
  if (dcb->name == tty_name) return DEVICE_TTY;
  return (uint32_t)dcb;
}

/* Returns 1 when the device is in; a name already there or a full table
   is refused with 0. */
int add_device(const Dcb* dcb) {
  if (!dcb || !dcb->name || find_device(dcb->name)) return 0;
  for (uint32_t i = 0; i < DEVICE_COUNT; ++i) {
    if (devices[i].name) continue;
    devices[i] = *dcb;
    flush_cache();
    if (devices[i].functions[DCB_INIT]) ((void (*)(void))devices[i].functions[DCB_INIT])();
    return 1;
  }
  return 0;
}

int delete_device(const char* name) {
  Dcb* dcb = name ? (Dcb*)find_device(name) : 0;
  if (!dcb) return 0;
  if (dcb->functions[DCB_REMOVE]) ((void (*)(void))dcb->functions[DCB_REMOVE])();
  memset(dcb, 0, sizeof *dcb);
  return 1;
}

void list_devices(void) {
  for (uint32_t i = 0; i < DEVICE_COUNT; ++i) {
    if (devices[i].name) printf("\t%s:\t%s\n", devices[i].name, devices[i].long_name ? devices[i].long_name : "");
  }
}

/* The console's output stays on the serial port either way; what changes
   is what isatty answers. */
int add_nullcon_driver(void) {
  delete_device(tty_name);
  return add_device(&dummy_tty);
}

void init_devices(void) {
  TABLE_WORD(DCB_TABLE) = (uint32_t)devices;
  TABLE_WORD(DCB_TABLE + 4) = sizeof devices;
  memset(devices, 0, sizeof devices);
  for (uint32_t i = 0; i < sizeof built_in / sizeof built_in[0]; ++i) devices[i] = built_in[i];
}
