// CD-ROM drive and disc images: what other subsystems may use.
#pragma once

#include <cstdint>

// SHA-256 of a whole file, read in 1 MiB blocks. Returns 0 with the digest
// written, 1 when the file cannot be opened, 2 when reading failed; the
// digest is written only on success.
int sha256_file(const char* path, uint8_t digest[32]);

// Controller registers at 0x1F801800-0x1F801803 and its scheduler step.
uint32_t cdrom_read_register(uint32_t address);
void cdrom_write_register(uint32_t address, uint32_t value);
void cdrom_run_event(uint32_t n);
// Cycles to the next controller event; 0xFFFFFFFF unless bit 2 of mask is set
// and an event is pending.
uint32_t cdrom_cycles_to_next_event(uint32_t mask);
// Makes the pending speed divisor current (once the game's entry is reached).
void cdrom_apply_pending_speed_divisor();

// ---- Disc images ----

// The reader of one disc image (.cue, .chd or a single-file image). Built
// empty; the destructor closes it. Tracks are numbered from 1.
class DiscImage {
 public:
  DiscImage();
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  bool open(const char* path);
  // The raw 2352-byte sector; false for images stored as 2048-byte sectors,
  // an LBA outside the image, or a read error.
  bool read_raw_sector(uint32_t lba, uint8_t* out);
  // The 2048 user bytes of the sector; false outside the image or on error.
  bool read_sector(uint32_t lba, uint8_t* out);
  int track_count() const;
  uint32_t track_pregap_start(int track) const;
  uint32_t track_start(int track) const;
  int track_is_audio(int track) const;
  uint32_t leadout_lba() const;

 private:
  struct State;
  State* state_ = nullptr;
};
