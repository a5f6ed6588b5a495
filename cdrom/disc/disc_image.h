// The reader of one disc image (.cue, .chd or a single-file image).
#pragma once

#include <cstdint>

// Built empty; the destructor closes it. Tracks are numbered from 1.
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
