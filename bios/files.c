/* The file calls: open, lseek, read, write, close, firstfile, nextfile,
   erase, format and the error numbers, over the FCB table. Handles 0 and 1
   are the TTY; "bu00:" and "bu10:" are the memory cards, "cdrom:" the disc
   (read only). */
#include "files.h"

#define FCB_TABLE 0x40
#define SPEC_DONE 0x0004
#define SPEC_ERROR 0x8000
#define DEVICE_NAME_CHARS 8
#define PATTERN_CHARS 24

static Fcb files[FILE_COUNT];
static uint32_t last_error;
static Fcb search;
static char search_pattern[PATTERN_CHARS];

void init_files(void) {
  init_devices();
  TABLE_WORD(FCB_TABLE) = (uint32_t)files;
  TABLE_WORD(FCB_TABLE + 4) = sizeof files;
  for (uint32_t fd = 0; fd < FILE_COUNT; ++fd) files[fd].number = fd;
  files[0].mode = OPEN_READ;
  files[1].mode = OPEN_WRITE;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* "name" + hex port + ':' + path. */
static uint32_t parse_device(const char* text, Fcb* fcb, const char** path) {
  char name[DEVICE_NAME_CHARS];
  uint32_t length = 0, port = 0;
  for (; *text >= 'a' && *text <= 'z'; ++text) {
    if (length + 1 == DEVICE_NAME_CHARS) return ERR_UNKNOWN_DEVICE;
    name[length++] = *text;
  }
  name[length] = 0;
  for (int digit; (digit = hex_digit(*text)) >= 0; ++text) port = (port << 4 | digit) & 0xFF;
  if (*text != ':') return ERR_UNKNOWN_DEVICE;
  *path = text + 1;
  const Dcb* dcb = find_device(name);
  if (!dcb) return ERR_UNKNOWN_DEVICE;
  fcb->device = device_kind(dcb);
  fcb->device_flags = dcb->flags;
  fcb->port = 0;
  if (fcb->device != DEVICE_CARD) return 0;
  if (port != 0x00 && port != 0x10) return ERR_BAD_PORT;
  fcb->port = port;
  return 0;
}

/* An added driver's DCB, or 0 for the kernel's own devices. */
static const Dcb* driver_of(const Fcb* fcb) { return fcb->device > DEVICE_CDROM ? (const Dcb*)fcb->device : 0; }

typedef int (*DriverCall)(Fcb*, uint32_t, uint32_t);

/* A driver function by its DCB slot; -1 when the driver has none. */
static int call_driver(Fcb* fcb, uint32_t function, uint32_t a, uint32_t b) {
  uint32_t address = driver_of(fcb)->functions[function];
  return address ? ((DriverCall)address)(fcb, a, b) : -1;
}

static Fcb* open_file(int fd) {
  if (fd < 0 || fd >= FILE_COUNT || !files[fd].mode) {
    last_error = ERR_BAD_HANDLE;
    return 0;
  }
  return &files[fd];
}

static int failed(Fcb* fcb, uint32_t error) {
  last_error = error;
  if (fcb) fcb->error = error;
  return -1;
}

int file_open(const char* name, uint32_t mode) {
  Fcb* fcb = 0;
  for (uint32_t fd = 2; fd < FILE_COUNT && !fcb; ++fd) {
    if (!files[fd].mode) fcb = &files[fd];
  }
  if (!fcb) return failed(0, ERR_NO_HANDLE);
  if (!name || !(mode & (OPEN_READ | OPEN_WRITE | OPEN_CREATE))) return failed(0, ERR_INVALID);
  const char* path;
  uint32_t error = parse_device(name, fcb, &path);
  if (!error) {
    fcb->position = 0;
    fcb->error = 0;
    if (driver_of(fcb)) {
      error = call_driver(fcb, DCB_OPEN, (uint32_t)path, mode) == 0 ? 0 : ERR_GENERAL;
    } else if (fcb->device == DEVICE_CDROM) {
      error = cd_fs_open(fcb, path);
    } else if (fcb->device == DEVICE_CARD) {
      error = card_fs_open(fcb, path, mode);
    }
  }
  if (error) {
    cd_stop_reading();
    return failed(0, error);
  }
  fcb->mode = mode;
  return fcb->number;
}

/* Transfers finish inside the call; an asynchronous card transfer reports
   its end through the handle's event. The disc takes no writes. */
static int transfer(int fd, uint8_t* buffer, uint32_t length, int writing) {
  Fcb* fcb = open_file(fd);
  if (!fcb) return -1;
  if (driver_of(fcb)) {
    int n = call_driver(fcb, writing ? DCB_WRITE : DCB_READ, (uint32_t)buffer, length);
    return n < 0 ? failed(fcb, ERR_GENERAL) : n;
  }
  if (fcb->device == DEVICE_TTY) {
    return writing ? tty_write(fd < 2 ? fd : 1, (const char*)buffer, length) : tty_read((char*)buffer, length);
  }
  uint32_t done = 0;
  uint32_t error = 0;
  if (fcb->device == DEVICE_CDROM) {
    if (!writing) error = cd_fs_read(fcb, buffer, length, &done);
    return error ? failed(fcb, error) : (int)done;
  }
  error = card_fs_transfer(fcb, buffer, length, writing, &done);
  if (fcb->mode & OPEN_ASYNC) deliver_event(fd, error ? SPEC_ERROR : SPEC_DONE);
  return error ? failed(fcb, error) : (int)done;
}

int file_read(int fd, uint8_t* dst, uint32_t length) { return transfer(fd, dst, length, 0); }

int file_write(int fd, const uint8_t* src, uint32_t length) { return transfer(fd, (uint8_t*)src, length, 1); }

int file_close(int fd) {
  Fcb* fcb = open_file(fd);
  if (!fcb) return -1;
  if (fcb->device == DEVICE_CDROM) cd_stop_reading();
  if (driver_of(fcb)) call_driver(fcb, DCB_CLOSE, 0, 0);
  if (fd >= 2) fcb->mode = 0;
  return fd;
}

/* From the start, from the position, or from the end. */
int file_lseek(int fd, int32_t offset, int whence) {
  Fcb* fcb = open_file(fd);
  if (!fcb) return -1;
  if (whence == 0) {
    fcb->position = offset;
  } else if (whence == 1) {
    fcb->position += offset;
  } else if (whence == 2) {
    fcb->position = fcb->size + offset;
  } else {
    return failed(fcb, ERR_INVALID);
  }
  return (int)fcb->position;
}

DirEntry* first_file(const char* pattern, DirEntry* entry) {
  const char* path;
  search_pattern[0] = 0;
  if (!pattern || parse_device(pattern, &search, &path) || search.device != DEVICE_CARD) return 0;
  strncpy(search_pattern, path, PATTERN_CHARS - 1);
  search_pattern[PATTERN_CHARS - 1] = 0;
  return card_fs_find(&search, search_pattern, 1, entry) ? 0 : entry;
}

DirEntry* next_file(DirEntry* entry) {
  if (!search_pattern[0] || search.device != DEVICE_CARD) return 0;
  return card_fs_find(&search, search_pattern, 0, entry) ? 0 : entry;
}

/* The card device a name names, or an error. */
static uint32_t parse_card(const char* name, Fcb* device, const char** path) {
  uint32_t error = name ? parse_device(name, device, path) : ERR_INVALID;
  return error ? error : device->device == DEVICE_CARD ? 0 : ERR_INVALID;
}

int file_erase(const char* name) {
  Fcb device;
  const char* path;
  uint32_t error = parse_card(name, &device, &path);
  if (!error) error = card_fs_erase(device.port, path);
  return error ? (failed(0, error), 0) : 1;
}

int file_undelete(const char* name) {
  Fcb device;
  const char* path;
  uint32_t error = parse_card(name, &device, &path);
  if (!error) error = card_fs_undelete(device.port, path);
  return error ? (failed(0, error), 0) : 1;
}

/* Both names on the same card; the disc takes no renames. */
int file_rename(const char* old_name, const char* new_name) {
  Fcb old_device, new_device;
  const char *old_path, *new_path;
  uint32_t error = parse_card(old_name, &old_device, &old_path);
  if (!error) error = parse_card(new_name, &new_device, &new_path);
  if (!error && old_device.port != new_device.port) error = ERR_CROSS_DEVICE;
  if (!error) error = card_fs_rename(old_device.port, old_path, new_path);
  return error ? (failed(0, error), 0) : 1;
}

/* cd: the disc's directory that relative paths start from; whether it
   exists is not checked, as on the console. */
int file_cd(const char* name) {
  Fcb device;
  const char* path;
  if (!name || parse_device(name, &device, &path) || device.device != DEVICE_CDROM) return 0;
  return cd_fs_change_directory(path);
}

int file_format(const char* name) {
  Fcb device;
  const char* path;
  uint32_t error = parse_card(name, &device, &path);
  if (!error) error = card_fs_format(device.port);
  return error ? (failed(0, error), 0) : 1;
}

/* A byte sign-extended, -1 at the end of input or on an error. */
int file_getc(int fd) {
  int8_t byte;
  return file_read(fd, (uint8_t*)&byte, 1) == 1 ? byte : -1;
}

/* The console as its DCB has it now (add_nullcon_driver puts in one that
   is no terminal); other devices by their flags. */
int file_isatty(int fd) {
  Fcb* fcb = open_file(fd);
  if (!fcb) return -1;
  const Dcb* tty = find_device("tty");
  uint32_t flags = fcb->device == DEVICE_TTY ? (tty ? tty->flags : 0) : fcb->device_flags;
  return (flags & FLAG_TERMINAL) != 0;
}

/* The console takes any command and changes nothing (its reads never wait
   anyway); a driver gets the call; the kernel's other devices have none. */
int file_ioctl(int fd, uint32_t command, uint32_t argument) {
  Fcb* fcb = open_file(fd);
  if (!fcb) return -1;
  if (driver_of(fcb)) return call_driver(fcb, DCB_IOCTL, command, argument);
  return fcb->device == DEVICE_TTY ? 1 : failed(fcb, ERR_INVALID);
}

uint32_t get_errno(void) { return last_error; }

uint32_t get_error(int fd) { return fd >= 0 && fd < FILE_COUNT && files[fd].mode ? files[fd].error : 0xFFFFFFFF; }
