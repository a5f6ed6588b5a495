// The reader of one disc image (.cue, .chd or a single-file image).
#pragma once

#include <cstddef>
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

// ---- Facade: the stock image behind the mod runtime's disc changes ----
// A null handle is an absent disc; reads return 1 with the sector, else 0.

DiscImage* disc_open(const char* path);
void disc_close(DiscImage* disc);
int disc_read_sector(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size);
int disc_read_raw_sector(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size);
int disc_read_audio_sector(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size);
int disc_read_subq(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size, uint8_t* computed);
// Guest view: a mod track layout replaces the stock tracks.
int disc_track_count(DiscImage* disc);
uint32_t disc_track_start(DiscImage* disc, int track);
uint32_t disc_track_pregap_start(DiscImage* disc, int track);
int disc_track_is_audio(DiscImage* disc, int track);
uint32_t disc_leadout_lba(DiscImage* disc);
// Image view: the stock tracks plus a mod-appended data track.
int disc_image_track_count(DiscImage* disc);
uint32_t disc_image_leadout_lba(DiscImage* disc);
uint32_t disc_image_track_start(DiscImage* disc, int track);
uint32_t disc_image_track_pregap_start(DiscImage* disc, int track);
int disc_image_track_is_audio(DiscImage* disc, int track);
