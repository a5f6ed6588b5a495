// A guest program uses OpenBIOS's pad and memory-card services, in child
// processes, translated and interpreted: pad buffers filled through the
// port, card sectors with their events, and a file on "bu00:" that the first
// run writes and a run after a restart finds and reads back through the
// card image file. Both modes print the same lines and leave the same RAM.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/bios/openbios_child_run.h"

namespace openbios {
namespace {

class OpenBiosDevices : public OpenBiosTest {
 protected:
  void run_half(const char* file) {
    use_table_of_the_mode();
    connect_pads_and_card();
    ASSERT_EQ(memcard_present(0), 1);
    ASSERT_EQ(memcard_present(1), 0);
    boot();
    run_program(VARNLODE_BIOS_DEVICES_EXE);
    write_child_result(file, tty());
  }
};

const char* const kDeviceLines[] = {
    "devices: start",
    "pads before a poll: 0 0",
    "pad 1: 0 41 f6 7f 0",
    "pad 2: 0 73 ff bf, past its buffer a5",
    "stopped: 77",
    "card 1 info: new card",
    "card 2 info: no card, status 11",
    "sector 0: 1 done MC",
    "sector 0x400: 0",
    "missing: -1 2",
    "no device: -1 13",
    "bad port: -1 6",
    "no card: -1 10",
};

const char* const kFirstRunLines[] = {
    "no file yet",
    "create: 1",
    "create again: -1 11",
    "write at 0: 128",
    "write at 2000: 128",
    "misaligned: -1 16",
    "past the end: 4000 -1 16",
    "close: 1",
    "devices: done",
};

const char* const kSecondRunLines[] = {
    "found: BAVARN-00001TEST 4000 50",
    "only one: 1",
    "seek: 8192",
    "read at 2000: 128 'second block'",
    "seek: 0",
    "read at 0: 128 'first block of the file'",
    "erase: 1",
    "after erase: 0",
    "devices: done",
};

std::string card_file(const std::string& folder) {
  std::ifstream in(folder + "/card1.mcd", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(OpenBiosDevices, ACardFileOutlivesARestartAndBothModesPrintTheSame) {
  if (const char* file = child_output_file()) return run_half(file);
  std::string folder;
  const RestartRuns r = run_both_modes_across_a_restart([&folder](const std::string& cards) {
    // The file reached the card image: its first block's directory frame.
    const std::string image = card_file(cards);
    ASSERT_EQ(image.size(), kMemcardBytes);
    EXPECT_EQ(uint8_t(image[0x80]), 0x51);
    EXPECT_EQ(image.substr(0x8A, 17), std::string("BAVARN-00001TEST\0", 17));
    EXPECT_EQ(uint8_t(image[0x100]), 0x53) << "the second block ends the chain";
    folder = cards;
  });
  EXPECT_EQ(uint8_t(card_file(folder)[0x80]), 0xA1) << "erased";
  for (const RunResult* run : {r.first, r.second}) {
    const std::string& tty = run[0].tty;
    expect_lines_in_order(tty, kDeviceLines);
    if (run == r.first) expect_lines_in_order(tty, kFirstRunLines);
    if (run == r.second) expect_lines_in_order(tty, kSecondRunLines);
    EXPECT_EQ(run[1].tty, tty);
    EXPECT_EQ(run[1].ram_crc, run[0].ram_crc);
  }
}

}  // namespace
}  // namespace openbios
