// Private to the disc image reader: what one open DiscImage holds.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/disc/chd_image.h"
#include "cdrom/disc/disc_image.h"

// One file opened for the image, its sectors starting at disc address first_lba; `raw` tells the
// stored sector size and so the byte stride in `stream`.
struct DiscImageFile {
  std::string path;
  std::ifstream stream;
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;
  uint8_t raw = 0;  // 2352-byte sectors; else 2048
};

struct DiscImage::State {
  uint8_t mounted = 0;
  std::string volume_label;
  std::string image_path;
  uint32_t root_lba = 0, root_size = 0;
  std::vector<DiscTrack> tracks;
  // Held by pointer, so each DiscImageFile keeps its address when the vector grows.
  std::vector<std::unique_ptr<DiscImageFile>> files;
  std::vector<DiscExtent> extents;
  uint32_t leadout_lba = 0;
  std::unique_ptr<ChdImage> chd;

  // Searches by the track's own number, not by position. The result points into `tracks` and goes
  // stale once that vector changes.
  const DiscTrack* track(int number) const {
    for (const DiscTrack& t : tracks)
      if (int64_t(t.number) == number) return &t;
    return nullptr;
  }
};
