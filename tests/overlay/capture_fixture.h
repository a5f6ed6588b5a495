// A reset machine with the capture store armed and writing into a folder of
// the test's own.
#pragma once

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "tests/core/machine_fixture.h"

class CaptureTest : public MachineTest {
 protected:
  // The path is set before the first load is noted, so the store is armed with its output already
  // in the test's folder. A failed ASSERT here makes GoogleTest skip the test body.
  void SetUp() override {
    MachineTest::SetUp();
    psx_mem_set_overlay_region_floor(0x98000);
    dir = test_own_dir();
    capture = dir + "overlay_captures.json";
    ASSERT_EQ(overlay_capture_set_path(capture.c_str()), 1);
    overlay_capture_enable_load_log(1);
    psx_exec_set_entry_reached(1);
    const uint8_t first_load[4] = {1, 2, 3, 4};
    overlay_capture_note_load(0x1F0000, 4, first_load);  // arms the store
  }
  void TearDown() override {
    overlay_capture_shutdown();
    MachineTest::TearDown();
  }

  // One bit stands for a 4-byte word and 32 for 128 bytes; in the page map one bit is 4096 bytes.
  // For 0x21004 that is bit 1 of word 0x420, and page bit 1 of word 1.
  static void mark_executed(uint32_t phys) {
    psx_capture.executed[phys >> 7] |= 1u << ((phys >> 2) & 31);
    psx_capture.executed_pages[phys >> 17] |= 1u << ((phys >> 12) & 31);
  }
  // segment 1 kuseg, 2 kseg0, 3 kseg1
  static void mark_entry(uint32_t phys, int segment) {
    // Index 0 gathers entries from all segments. No page bit is set, so tests also mark code in
    // the same page as executed.
    psx_capture.entry[0][phys >> 7] |= 1u << ((phys >> 2) & 31);
    psx_capture.entry[segment][phys >> 7] |= 1u << ((phys >> 2) & 31);
  }
  static bool executed(uint32_t phys) { return (psx_capture.executed[phys >> 7] >> ((phys >> 2) & 31)) & 1; }

  // A file that cannot be opened reads as an empty string.
  static std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }
  static std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    // readdir promises no order, and tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string hex16(uint64_t v) {
    // 16 digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(v));
    return text;
  }

  std::string dir;
  std::string capture;
};
