// The twelve save-state slots: where their files live (a folder per BIOS
// under the writable-state directory, one set per disc) and the files
// themselves: the .pst state, the .thumb picture and the .hdres block.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kSlotCount = 12;
constexpr int kThumbWidth = 128;
constexpr int kThumbHeight = 96;
constexpr size_t kThumbBytes = 12 + size_t(kThumbWidth) * kThumbHeight * 4;

struct SlotConfig {
  bool configured;
  char root[512];
  char bios_subdir[32];
  char dir[512];
  uint32_t bios;
  uint32_t game;
  uint32_t builtin_bios;
  char disc_suffix[16];
};
const SlotConfig& savestate_slot_config();

// Stores the words, migrates legacy states of the root once and creates the
// slot folder.
void savestate_configure(const char* root, uint32_t bios, uint32_t game, const char* bios_subdir,
                         uint32_t builtin_bios);
void savestate_set_disc_suffix(int32_t disc);
// Every folder along path; failures (existing folders too) are ignored.
void savestate_mkdirs(const char* path);

const char* savestate_dir();
const char* savestate_root_dir();
const char* savestate_bios_subdir();
uint32_t savestate_openbios_crc();
void savestate_identity(uint32_t* bios, uint32_t* game);

// The slot's file with extension "pst", "thumb" or "hdres"; 0 for a slot
// outside 0..11 or before configuration.
int savestate_slot_file(int slot, const char* extension, char* out, size_t capacity);
int savestate_slot_path(int slot, char* out, size_t capacity);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t* seconds);

int savestate_write_thumbnail(int slot);
int savestate_read_thumbnail(int slot, uint32_t* pixels, int width, int height);

// The slot's whole .pst in a new buffer for the caller to free().
int savestate_read_slot(int slot, uint8_t** bytes, size_t* size);
int savestate_check_slot(int slot, char* problem, size_t capacity);
int write_slot(int slot, const uint8_t* bytes, size_t length);
// Bytes to a temporary name beside path, flushed and renamed over it.
int savestate_replace_file(const char* path, const void* bytes, size_t length);
