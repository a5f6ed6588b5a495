// The volume and disc the disc reader tests, seeds and benchmarks share,
// built with the disc builder.
#pragma once

#include <string>
#include <vector>

#include "tools/disc_builder/disc_layout.h"

namespace disc_test {

using namespace disc_builder;

inline std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Bytes whose every position is distinct enough to spot a misplaced read.
inline std::vector<uint8_t> numbered_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return b;
}

// SYSTEM.CNF, a PS-X EXE stand-in, files crossing sector ends in a folder,
// and an XA stream of Form 2 sectors in another.
inline IsoVolume standard_volume() {
  IsoVolume v;
  v.label = "VARNLODE TEST";
  v.files.push_back({"SYSTEM.CNF", bytes_of("BOOT = cdrom:\\SXQZ_716.04;1\r\nTCB = 4\r\n")});
  v.files.push_back({"SXQZ_716.04", numbered_bytes(5000, 1)});
  v.files.push_back({"DATA/LEVEL1.BIN", numbered_bytes(300, 2)});
  v.files.push_back({"DATA/LEVEL2.BIN", numbered_bytes(4096, 3)});
  IsoFile xa{"XA/MUSIC.XA", numbered_bytes(2324 * 3, 4)};
  xa.form2 = true;
  v.files.push_back(xa);
  return v;
}

inline std::vector<int16_t> tone(size_t samples, int16_t step) {
  std::vector<int16_t> s(samples);
  for (size_t i = 0; i < samples; ++i) s[i] = int16_t(int(i) * step);
  return s;
}

// A data track with the standard volume, then two audio tracks with
// pregaps.
inline Disc standard_disc() {
  Disc disc;
  std::vector<DataSector> sectors;
  std::string error;
  build_iso(standard_volume(), &sectors, &error);
  disc.add_data_track(sectors);
  disc.add_audio_track(150, tone(588 * 2 * 20, 7));
  disc.add_audio_track(75, tone(588 * 2 * 10, -3));
  return disc;
}

}  // namespace disc_test
