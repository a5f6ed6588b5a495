// The CHD side of DiscImage: track metadata turned into extents, and frames
// read through a one-hunk cache. libchdr does the decompression.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cdrom/disc/disc_image.h"

struct _chd_file;  // libchdr's chd_file

enum ChdTrackType : uint32_t {
  kChdMode1,
  kChdMode1Raw,
  kChdMode2,
  kChdMode2Form1,
  kChdMode2Form2,
  kChdMode2FormMix,
  kChdMode2Raw,
  kChdAudio,
};

struct ChdExtent {
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;
  uint64_t first_frame = 0;  // 2448-byte frames from the start of the data
  uint32_t track_type = 0;
  uint8_t has_data = 0;  // 0: a pregap the CHD does not store, read as zeros
};

class ChdImage {
 public:
  ~ChdImage();
  // Opens the CHD and appends its tracks to `tracks`; null on any failure.
  static std::unique_ptr<ChdImage> open(const char* path, std::vector<DiscTrack>* tracks);
  // The 2352 bytes of one sector, audio in little-endian samples.
  bool read_frame(uint32_t lba, uint8_t* out, uint32_t* track_type);
  uint32_t leadout_lba() const { return leadout_lba_; }

 private:
  ChdImage() = default;
  _chd_file* handle_ = nullptr;
  uint32_t hunk_bytes_ = 0;
  uint32_t frames_per_hunk_ = 0;
  int32_t cached_hunk_ = -1;
  uint32_t leadout_lba_ = 0;
  std::vector<uint8_t> hunk_;
  std::vector<ChdExtent> extents_;
};
