/* Files on the disc by their ISO 9660 path ("\DIR\FILE.EXT;1"): the volume
   descriptor's root, then one directory per path part. Names compare
   without case and without the ";1" version. */
#include "files.h"

#define VOLUME_DESCRIPTOR_LBA 16
#define ROOT_RECORD 156
#define RECORD_LENGTH 0
#define RECORD_LBA 2
#define RECORD_SIZE 10
#define RECORD_FLAGS 25
#define RECORD_NAME_LENGTH 32
#define RECORD_NAME 33
#define FLAG_DIRECTORY 0x02
#define PATH_CHARS 64

static char current_directory[PATH_CHARS] = "\\";

/* Also the boot's SYSTEM.CNF and an EXE's header while one loads (each
   read into it after its file was found, never while a file is read). */
uint8_t sector_buffer[CD_SECTOR_BYTES + 4] __attribute__((aligned(4)));

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static int is_separator(char c) { return c == '\\' || c == '/'; }

static int end_of_name(char c) { return c == 0 || c == ';' || is_separator(c); }

/* The path part at `part` against a directory record's name. */
static int same_name(const char* part, const uint8_t* name, uint32_t length) {
  uint32_t i = 0;
  for (; !end_of_name(part[i]); ++i) {
    if (i >= length || toupper(part[i]) != toupper(name[i])) return 0;
  }
  return i == length || name[i] == ';';
}

/* Looks for `part` in the directory at lba; fills lba, size and flags. */
static int find_in(const char* part, uint32_t* lba, uint32_t* size, uint8_t* flags) {
  uint32_t sectors = (*size + CD_SECTOR_BYTES - 1) / CD_SECTOR_BYTES;
  for (uint32_t s = 0; s < sectors; ++s) {
    if (cd_read(1, *lba + s, sector_buffer) != 1) return 0;
    for (uint32_t at = 0; at + RECORD_NAME < CD_SECTOR_BYTES;) {
      const uint8_t* record = sector_buffer + at;
      if (record[RECORD_LENGTH] == 0) break;
      uint32_t name_length = record[RECORD_NAME_LENGTH];
      if (at + RECORD_NAME + name_length <= CD_SECTOR_BYTES && same_name(part, record + RECORD_NAME, name_length)) {
        *lba = le32(record + RECORD_LBA);
        *size = le32(record + RECORD_SIZE);
        *flags = record[RECORD_FLAGS];
        return 1;
      }
      at += record[RECORD_LENGTH];
    }
  }
  return 0;
}

int cd_find_file(const char* path, uint32_t* lba, uint32_t* size) {
  if (cd_read(1, VOLUME_DESCRIPTOR_LBA, sector_buffer) != 1) return 0;
  if (sector_buffer[0] != 1 || memcmp(sector_buffer + 1, "CD001", 5) != 0) return 0;
  *lba = le32(sector_buffer + ROOT_RECORD + RECORD_LBA);
  *size = le32(sector_buffer + ROOT_RECORD + RECORD_SIZE);
  uint8_t flags = FLAG_DIRECTORY;
  while (*path) {
    while (is_separator(*path)) ++path;
    if (!*path) break;
    if (!(flags & FLAG_DIRECTORY) || !find_in(path, lba, size, &flags)) return 0;
    while (*path && !is_separator(*path)) ++path;
  }
  return !(flags & FLAG_DIRECTORY);
}

/* CdGetLbn: the first sector of a file, or -1. */
int cd_get_lbn(const char* path) {
  uint32_t lba, size;
  if (path && memcmp(path, "cdrom:", 6) == 0) path += 6;
  int found = path && cd_find_file(path, &lba, &size);
  cd_stop_reading();
  return found ? (int)lba : -1;
}

int cd_fs_change_directory(const char* path) {
  if (strlen(path) >= PATH_CHARS) return 0;
  if (is_separator(*path)) {
    strcpy(current_directory, path);
  } else {
    char* end = current_directory + strlen(current_directory);
    if (end - current_directory + strlen(path) + 2 >= PATH_CHARS) return 0;
    if (!is_separator(end[-1])) *end++ = '\\';
    strcpy(end, path);
  }
  return 1;
}

/* A path without a leading separator starts at cd's directory. */
uint32_t cd_fs_open(Fcb* fcb, const char* path) {
  uint32_t lba, size;
  char joined[2 * PATH_CHARS + 2];
  if (!is_separator(*path)) {
    strcpy(joined, current_directory);
    strcat(joined, "\\");
    strncat(joined, path, PATH_CHARS);
    path = joined;
  }
  if (!cd_find_file(path, &lba, &size)) return ERR_NOT_FOUND;
  fcb->first_block = lba;
  fcb->size = size;
  return 0;
}

/* Whole sectors straight to the caller, a part sector through the buffer;
   the drive goes on reading until the file is closed. */
uint32_t cd_fs_read(Fcb* fcb, uint8_t* dst, uint32_t length, uint32_t* done) {
  *done = 0;
  if (fcb->position >= fcb->size) return length ? ERR_INVALID : 0;
  if (length > fcb->size - fcb->position) length = fcb->size - fcb->position;
  while (*done < length) {
    uint32_t at = fcb->position % CD_SECTOR_BYTES;
    uint32_t lba = fcb->first_block + fcb->position / CD_SECTOR_BYTES;
    uint32_t left = length - *done;
    uint32_t n;
    if (at == 0 && left >= CD_SECTOR_BYTES) {
      uint32_t count = left / CD_SECTOR_BYTES;
      if (cd_read(count, lba, dst + *done) != (int)count) return ERR_GENERAL;
      n = count * CD_SECTOR_BYTES;
    } else {
      if (cd_read(1, lba, sector_buffer) != 1) return ERR_GENERAL;
      n = CD_SECTOR_BYTES - at < left ? CD_SECTOR_BYTES - at : left;
      memcpy(dst + *done, sector_buffer + at, n);
    }
    *done += n;
    fcb->position += n;
  }
  return 0;
}
