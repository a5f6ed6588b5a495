// Disc images the controller tests write for themselves: raw 2352-byte
// sectors in a .bin, with a cue sheet when an audio track follows.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace cdrom_test {

constexpr uint32_t kRawSector = 2352;

inline uint8_t to_bcd(uint32_t v) { return uint8_t(v + (v / 10) * 6); }

// The byte at user offset i of a data sector: a pattern of its LBA.
inline uint8_t pattern(uint32_t lba, uint32_t i) { return uint8_t(lba * 7 + i); }

struct Subheader {
  uint8_t file = 0, channel = 0, submode = 0x08, coding = 0;
};

inline std::vector<uint8_t> mode2_sector(uint32_t lba, Subheader sub = {}) {
  std::vector<uint8_t> s(kRawSector, 0);
  for (int i = 1; i <= 10; ++i) s[size_t(i)] = 0xFF;
  const uint32_t l = lba + 150;
  s[12] = to_bcd(l / 4500);
  s[13] = to_bcd((l % 4500) / 75);
  s[14] = to_bcd(l % 75);
  s[15] = 2;
  const uint8_t h[4] = {sub.file, sub.channel, sub.submode, sub.coding};
  for (int i = 0; i < 4; ++i) s[size_t(16 + i)] = s[size_t(20 + i)] = h[i];
  for (uint32_t i = 0; i < 2048; ++i) s[24 + i] = pattern(lba, i);
  return s;
}

// 588 stereo frames whose left samples peak at `peak`.
inline std::vector<uint8_t> audio_sector(int16_t peak) {
  std::vector<uint8_t> s(kRawSector, 0);
  for (uint32_t f = 0; f < 588; ++f) {
    const int16_t left = int16_t(f == 100 ? peak : 3), right = 5;
    s[4 * f] = uint8_t(left);
    s[4 * f + 1] = uint8_t(uint16_t(left) >> 8);
    s[4 * f + 2] = uint8_t(right);
    s[4 * f + 3] = uint8_t(uint16_t(right) >> 8);
  }
  return s;
}

// A folder of this test process, removed when it ends.
inline const std::filesystem::path& image_folder() {
  static const struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("varnlode_cdrom_" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

struct DiscBuilder {
  std::vector<std::vector<uint8_t>> sectors;
  uint32_t audio_pregap = 0, audio_start = 0;  // 0: no audio track

  void data(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) sectors.push_back(mode2_sector(uint32_t(sectors.size())));
  }
  void audio(uint32_t pregap, uint32_t count, int16_t peak) {
    audio_pregap = uint32_t(sectors.size());
    for (uint32_t i = 0; i < pregap + count; ++i) sectors.push_back(audio_sector(peak));
    audio_start = audio_pregap + pregap;
  }
  // Writes name.bin (and name.cue with an audio track) into a folder of this
  // process, so that test processes running side by side never share an
  // image; returns the path to mount.
  std::string write(const std::string& name) const {
    const std::string base = (image_folder() / name).string();
    const std::string bin = base + ".bin";
    if (FILE* f = std::fopen(bin.c_str(), "wb")) {
      for (const auto& s : sectors) std::fwrite(s.data(), 1, s.size(), f);
      std::fclose(f);
    }
    if (!audio_start) return bin;
    const auto msf = [](uint32_t lba) {
      char t[16];
      std::snprintf(t, sizeof t, "%02u:%02u:%02u", lba / 4500, (lba % 4500) / 75, lba % 75);
      return std::string(t);
    };
    const std::string cue = base + ".cue";
    if (FILE* f = std::fopen(cue.c_str(), "w")) {
      std::fprintf(f, "FILE \"%s\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", bin.c_str());
      std::fprintf(f, "  TRACK 02 AUDIO\n    INDEX 00 %s\n    INDEX 01 %s\n", msf(audio_pregap).c_str(),
                   msf(audio_start).c_str());
      std::fclose(f);
    }
    return cue;
  }
};

}  // namespace cdrom_test
