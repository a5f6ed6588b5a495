/* The kernel's files: FCBs, device names, the memory-card file system
   behind "bu00:" and "bu10:" and the disc's behind "cdrom:". */
#ifndef OPENBIOS_FILES_H
#define OPENBIOS_FILES_H

#include "kernel.h"

typedef struct {
  uint32_t mode; /* 0 free, else the open mode */
  uint32_t port; /* card: 0x00 or 0x10 */
  uint32_t address;
  uint32_t length;
  uint32_t position;
  uint32_t device_flags;
  uint32_t error;
  uint32_t device;
  uint32_t size;
  uint32_t first_block;
  uint32_t number;
} Fcb;

/* A device control block: names, flags (bit 1: a terminal), sector size,
   then the driver's functions in the console's order. */
enum {
  DCB_INIT, DCB_OPEN, DCB_IN_OUT, DCB_CLOSE, DCB_IOCTL, DCB_READ, DCB_WRITE, DCB_ERASE,
  DCB_UNDELETE, DCB_FIRST_FILE, DCB_NEXT_FILE, DCB_FORMAT, DCB_CD, DCB_RENAME, DCB_REMOVE, DCB_TEST_DEVICE,
  DCB_FUNCTIONS
};
typedef struct {
  const char* name;
  uint32_t flags;
  uint32_t sector_size;
  const char* long_name;
  uint32_t functions[DCB_FUNCTIONS];
} Dcb;

/* A file's device: one of the kernel's own, or an added driver's DCB. */
#define DEVICE_TTY 0
#define DEVICE_CARD 1
#define DEVICE_CDROM 2
#define FLAG_TERMINAL 0x02

typedef struct {
  char name[20];
  uint32_t attribute;
  uint32_t size;
  uint32_t next;
  uint32_t first_sector;
  uint32_t reserved;
} DirEntry;

#define FILE_COUNT 16
#define OPEN_READ 0x0001
#define OPEN_WRITE 0x0002
#define OPEN_CREATE 0x0200
#define OPEN_ASYNC 0x8000

#define ERR_NOT_FOUND 0x02
#define ERR_BAD_PORT 0x06
#define ERR_BAD_HANDLE 0x09
#define ERR_GENERAL 0x10
#define ERR_EXISTS 0x11
#define ERR_CROSS_DEVICE 0x12
#define ERR_UNKNOWN_DEVICE 0x13
#define ERR_INVALID 0x16
#define ERR_NO_HANDLE 0x18
#define ERR_CARD_FULL 0x1C

DirEntry* first_file(const char* pattern, DirEntry* entry);

/* devices.c */
void init_devices(void);
const Dcb* find_device(const char* name);
uint32_t device_kind(const Dcb* dcb);
int add_device(const Dcb* dcb);
int delete_device(const char* name);
void list_devices(void);
int add_nullcon_driver(void);
DirEntry* next_file(DirEntry* entry);

/* card_fs.c: each returns 0 or an error number. */
uint32_t card_fs_open(Fcb* fcb, const char* name, uint32_t mode);
uint32_t card_fs_transfer(Fcb* fcb, uint8_t* buffer, uint32_t length, int writing, uint32_t* done);
uint32_t card_fs_find(Fcb* search, const char* pattern, int first, DirEntry* entry);
uint32_t card_fs_erase(uint32_t port, const char* name);
uint32_t card_fs_format(uint32_t port);
void card_fs_forget(uint32_t port);
void card_fs_set_auto_format(int flag);
uint32_t card_fs_load(uint32_t port);
uint32_t card_fs_rename(uint32_t port, const char* old_name, const char* new_name);
uint32_t card_fs_undelete(uint32_t port, const char* name);

/* iso9660.c */
uint32_t cd_fs_open(Fcb* fcb, const char* path);
int cd_fs_change_directory(const char* path);
uint32_t cd_fs_read(Fcb* fcb, uint8_t* dst, uint32_t length, uint32_t* done);

#endif
