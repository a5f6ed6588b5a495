// Save-state slot files written by the test: a state file, a 128x96
// thumbnail of a known pattern and a fixed modification time, read back in
// UTC.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "savestate/slots.h"
#include "tests/platform/scratch.h"

class MenuSlots {
 public:
  MenuSlots() {
    setenv("TZ", "UTC", 1);
    tzset();
    savestate_configure(dir_.path().string().c_str(), 0x1234u, 0xABCD0001u, nullptr, 0);
  }

  // The thumbnail pixel at (x, y) of slot's pattern (alpha deliberately 0).
  static uint32_t pattern(int slot, int x, int y) {
    return uint32_t(slot * 20) << 16 | uint32_t(x * 2) << 8 | uint32_t(y * 2);
  }

  // A state file at `seconds`, with the pattern thumbnail unless without_thumb.
  void write(int slot, int64_t seconds, bool with_thumb = true) {
    char path[600];
    ASSERT_TRUE(savestate_slot_path(slot, path, sizeof path));
    std::ofstream(path, std::ios::binary) << "state bytes";
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
    if (!with_thumb) return;
    ASSERT_TRUE(savestate_slot_file(slot, "thumb", path, sizeof path));
    std::vector<uint32_t> file{0x48545350u, uint32_t(kThumbWidth), uint32_t(kThumbHeight)};
    for (int y = 0; y < kThumbHeight; ++y)
      for (int x = 0; x < kThumbWidth; ++x) file.push_back(pattern(slot, x, y));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                std::streamsize(file.size() * 4));
  }

  // A thumbnail file of the wrong size for slot.
  void write_wrong_thumbnail(int slot) {
    char path[600];
    ASSERT_TRUE(savestate_slot_file(slot, "thumb", path, sizeof path));
    const uint32_t head[3] = {0x48545350u, 64, 48};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(head), sizeof head);
  }

 private:
  ScratchDir dir_;
};
