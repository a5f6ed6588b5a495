// The reader of one disc image (.cue, .chd or a single-file image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

struct DiscTrack {
  uint32_t number = 0;  // as the cue sheet or the CHD metadata gives it
  uint8_t audio = 0;
  uint32_t index1_lba = 0;  // start of the track proper
  uint32_t index0_lba = 0;  // start of its pregap (= index1_lba without one)
};

// A run of sectors from one file, or of zeros (file index -1).
struct DiscExtent {
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;
  int32_t file_index = -1;
  uint32_t first_sector = 0;  // inside that file, in its sector size
};

// The 12 bytes of a computed subchannel Q frame, times in BCD; the CRC is
// stored low byte first.
struct SubchannelQ {
  uint8_t control_adr;
  uint8_t track;
  uint8_t index;
  uint8_t relative[3];
  uint8_t absolute[3];
  uint8_t zero;
  uint8_t crc[2];
};
static_assert(sizeof(SubchannelQ) == 12);

// One record of an ISO 9660 directory; the name carries no version.
struct IsoDirEntry {
  std::string name;
  uint32_t lba = 0;
  uint32_t length = 0;
  uint8_t directory = 0;
};

// Built closed; one object may be opened, closed and opened again. Tracks are
// numbered from 1; LBA 0 is disc time 00:02:00. Failures are reported by
// the results only. One thread at a time: every read moves a file position.
class DiscImage {
 public:
  DiscImage();
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // Closes first; a failed open leaves the object closed.
  bool open(const char* path);
  void close();
  // The raw 2352-byte sector; false for images stored as 2048-byte sectors,
  // an LBA outside the image, or a read error.
  bool read_raw_sector(uint32_t lba, uint8_t* out);
  // The 2048 user bytes of the sector; false outside the image or on error.
  bool read_sector(uint32_t lba, uint8_t* out);
  // Computed from the track table for any LBA, also past the lead-out.
  bool read_subq(uint32_t lba, SubchannelQ* out, uint8_t* computed) const;
  int track_count() const;
  uint32_t track_pregap_start(int track) const;
  uint32_t track_start(int track) const;
  int track_is_audio(int track) const;
  uint32_t leadout_lba() const;

  bool is_open() const;
  std::string volume_label() const;
  std::string path() const;
  void root_extent(uint32_t* lba, uint32_t* size) const;
  std::optional<DiscExtent> find_extent(uint32_t lba) const;

  // ISO 9660 look-ups: the root and the folders directly in it; names
  // compare without regard to case.
  bool read_volume_info();
  bool find_file(const char* path, IsoDirEntry* out);
  size_t read_file(const char* path, uint8_t* buffer, size_t max_bytes);
  uint32_t file_size(const char* path);

  // Whether one image file holds raw 2352-byte sectors, given the sector size
  // its tracks state (0 unknown); false when that size is refused.
  static bool sniff_raw(std::istream& stream, uint64_t file_size, int expected_sector_size, uint8_t* raw);

 private:
  struct State;
  State* state_ = nullptr;
};

// Whether the data file behind an image path holds raw sectors.
bool disc_image_is_raw(const char* path, uint8_t* raw);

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
