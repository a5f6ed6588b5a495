// A whole disc as tracks of raw sectors, and the image files that hold it:
// .iso, a single raw .bin, .bin files with a cue sheet, and CHD.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/disc_builder/iso_builder.h"

namespace disc_builder {

struct Track {
  bool audio = false;
  // The first `pregap` sectors of `raw` are the track's pregap (INDEX 00).
  uint32_t pregap = 0;
  std::vector<uint8_t> raw;  // 2352 bytes a sector
  uint32_t sector_count() const { return uint32_t(raw.size() / kRawSectorBytes); }
};

struct Disc {
  std::vector<Track> tracks;
  uint32_t sector_count() const;
  // The LBA of the next track's first sector (its pregap).
  uint32_t next_lba() const { return sector_count(); }
  // Appends a data track encoded for where it lands on the disc.
  void add_data_track(const std::vector<DataSector>& sectors);
  // Appends an audio track of `pregap` silent sectors and then `samples`
  // (16-bit little-endian stereo, zero-padded to whole sectors).
  void add_audio_track(uint32_t pregap, const std::vector<int16_t>& samples);
};

// A Form 1 or Form 2 sector as it lies at `lba`.
void encode_data_sector(uint32_t lba, const DataSector& sector, uint8_t* out);

// 2048-byte sectors of the data track (Form 2 sectors keep their first 2048
// bytes).
bool write_iso(const std::filesystem::path& path, const std::vector<DataSector>& sectors);
// Every track's raw sectors back to back.
bool write_bin(const std::filesystem::path& path, const Disc& disc);

enum class CueFiles { one_file, file_per_track };
// The cue sheet at `cue` and its .bin files beside it: "<stem>.bin", or
// "<stem> (Track N).bin" one per track.
bool write_cue_bin(const std::filesystem::path& cue, const Disc& disc, CueFiles files);

struct ChdOptions {
  uint32_t frames_per_hunk = 8;
  // Pregaps stored in the CHD (PGTYPE "V..."), or left out to read as zeros.
  bool pregap_stored = true;
  // Track metadata as "CHT2" (with pregaps) or the older "CHTR" (without:
  // pregap sectors are then stored as part of the previous track).
  bool cht2 = true;
};
// An uncompressed version 5 CHD with the CD track metadata.
bool write_chd(const std::filesystem::path& path, const Disc& disc, const ChdOptions& options = {});

}  // namespace disc_builder
