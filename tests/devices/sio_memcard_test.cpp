// Memory-card image files: the blank card, cards that must be left alone,
// cards that cannot be made, and the whole-image operations.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "../core/machine_fixture.h"
#include "devices/sio/sio_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how card files are made, refused, reloaded, moved and probed, calling the memcard
// functions directly with no serial port involved. Tests that use the slots first mount them on
// paths in their own folder through mount_and_tell, which also hands back what was printed to
// stderr. Results are then compared with the file read back by file_bytes and with blank_card, a
// layout written out by hand so that it does not depend on memcard_format. Slots count from 0 but
// file names and messages from 1, so slot 0 is card1.mcd.
Bytes file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const std::string& path, const Bytes& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next call. An existing file is cut to the new length.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The formatted card, laid out frame by frame.
Bytes blank_card() {
  Bytes card(kMemcardBytes, 0);
  auto frame = [&card](size_t n) { return card.begin() + std::ptrdiff_t(n * 128); };
  frame(0)[0] = 'M';
  frame(0)[1] = 'C';
  // Byte 127 is the XOR of the 127 before it: 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E.
  frame(0)[127] = 0x0E;
  for (size_t n = 1; n <= 15; ++n) {
    frame(n)[0] = 0xA0;
    frame(n)[8] = frame(n)[9] = 0xFF;
    // The two 0xFF bytes cancel out, which leaves 0xA0 as the checksum.
    frame(n)[127] = 0xA0;
  }
  // Six bytes of 0xFF cancel out in pairs, so the checksum of these frames stays 0.
  for (size_t n = 16; n <= 35; ++n) {
    std::fill(frame(n), frame(n) + 4, 0xFF);
    frame(n)[8] = frame(n)[9] = 0xFF;
  }
  // Frame 63 repeats the header, so this must come after frame 0 is filled in. Frames 36 to 62
  // stay zero.
  std::copy(frame(0), frame(1), frame(63));
  std::fill(frame(64), card.end(), 0xFF);
  return card;
}

bool is_dir(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string mount_and_tell(const char* folder, const MemoryCardPaths* paths) {
  testing::internal::CaptureStderr();
  memcard_mount(folder, paths);
  return testing::internal::GetCapturedStderr();
}

TEST(SioMemcard, MissingFileIsCreatedAsABlankCard) {
  const std::string folder = test_own_dir() + "new/cards/";
  EXPECT_EQ(mount_and_tell(folder.c_str(), nullptr), "");
  EXPECT_TRUE(is_dir(folder.substr(0, folder.size() - 1))) << "made without its trailing separator";
  const std::string card2 = test_own_dir() + "new/cards//card2.mcd";
  EXPECT_EQ(file_bytes(test_own_dir() + "new/cards/card1.mcd"), blank_card());
  EXPECT_EQ(file_bytes(card2), blank_card());
  EXPECT_TRUE(memcard_present(0));
  EXPECT_TRUE(memcard_present(1));
  Bytes image(kMemcardBytes);
  memcard_format(image.data());
  // The image formatted in memory and the files created on disk must both match the same hand-made
  // layout.
  EXPECT_EQ(image, blank_card());
  const std::string other = test_own_dir() + "made.mcd";
  EXPECT_EQ(memcard_create_file(other.c_str()), 0);
  EXPECT_EQ(file_bytes(other), blank_card());
  EXPECT_EQ(memcard_create_file(""), -1);
}

TEST(SioMemcard, ShortOrDamagedFilesAreLeftAloneAndReported) {
  const std::string folder = test_own_dir() + "cards";
  mkdir(folder.c_str(), 0755);
  const Bytes short_file(1000, 0x5A);
  write_bytes(folder + "/card1.mcd", short_file);
  mkdir((folder + "/card2.mcd").c_str(), 0755);  // something that is no card file at all
  const std::string said = mount_and_tell(folder.c_str(), nullptr);
  EXPECT_FALSE(memcard_present(0));
  EXPECT_FALSE(memcard_present(1));
  EXPECT_EQ(file_bytes(folder + "/card1.mcd"), short_file);
  EXPECT_TRUE(is_dir(folder + "/card2.mcd"));
  EXPECT_NE(said.find("memory card 1: " + folder + "/card1.mcd is not a usable card image (1000 bytes"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("memory card 2: " + folder + "/card2.mcd is not a usable card image"), std::string::npos)
      << said;
  // Nothing the card side does writes over them.
  memcard_flush_all();
  const Bytes frame(128, 1);
  // Slot 0 has no card after the refused file, so the write fails instead of starting an image
  // that a later flush could save.
  EXPECT_EQ(memcard_write_frame(0, 0, frame.data()), -1);
  EXPECT_EQ(file_bytes(folder + "/card1.mcd"), short_file);
}

TEST(SioMemcard, CardThatCannotBeCreatedIsReportedOnce) {
  const std::string base = test_own_dir();
  write_bytes(base + "plain_file", {1, 2, 3});
  // A regular file stands where a folder would have to be, so neither the folder nor the card can
  // be made.
  const std::string through_file = base + "plain_file/card1.mcd";
  const MemoryCardPaths paths{through_file.c_str(), 1, nullptr, 0};
  const std::string said = mount_and_tell(nullptr, &paths);
  EXPECT_FALSE(memcard_present(0));
  EXPECT_FALSE(memcard_present(1)) << "disabled";
  EXPECT_NE(said.find("memory card 1: cannot create " + through_file), std::string::npos) << said;
  EXPECT_EQ(said.find("memory card 2"), std::string::npos);
  uint8_t head[2] = {};
  memcard_status(0, nullptr, 0, head, nullptr, nullptr);
  // The slot counts as absent, yet its status still shows the header.
  EXPECT_EQ(head[0], 'M') << "the blank image stays in memory";
}

TEST(SioMemcard, DisabledCardStaysAbsentAndExplicitPathsAreUsed) {
  const std::string folder = test_own_dir() + "cards";
  const std::string own = test_own_dir() + "mine.mcd";
  const MemoryCardPaths paths{nullptr, 0, own.c_str(), 1};
  mount_and_tell(folder.c_str(), &paths);
  EXPECT_FALSE(memcard_present(0));
  EXPECT_TRUE(memcard_present(1));
  // file_bytes gives an empty result for a file that cannot be opened, so 0 fits a disabled card
  // that was never created.
  EXPECT_EQ(file_bytes(folder + "/card1.mcd").size(), 0u);
  EXPECT_EQ(file_bytes(own), blank_card());
}

TEST(SioMemcard, FrameAndImageOperations) {
  const std::string folder = test_own_dir() + "cards";
  mount_and_tell(folder.c_str(), nullptr);
  Bytes frame(128);
  EXPECT_EQ(memcard_read_frame(0, 1024, frame.data()), -1);
  EXPECT_EQ(memcard_read_frame(2, 0, frame.data()), -1);
  EXPECT_EQ(memcard_read_frame(0, 1023, frame.data()), 0);
  // Not a formatted card, as it lacks the 'M' and 'C' header, but replacing takes any bytes of the
  // full size and saves them without a separate flush.
  Bytes image(kMemcardBytes, 0x33);
  EXPECT_EQ(memcard_replace_image(1, image.data()), 0);
  EXPECT_EQ(file_bytes(folder + "/card2.mcd"), image);
  uint8_t out[4] = {};
  // 0x1FFFE is two bytes before the end at 0x20000, so only 2 of the 4 bytes asked for are copied.
  EXPECT_EQ(memcard_dump(1, 0x1FFFE, 4, out), 2u);
  EXPECT_EQ(memcard_dump(1, 0x20000, 4, out), 0u);
  // A path the file cannot be written to: the replace says so.
  const std::string through_file = folder + "/card1.mcd/inner.mcd";
  // Setting the path succeeds even though no file can exist there; the failure shows only when the
  // replace tries to save.
  ASSERT_EQ(memcard_set_path(1, through_file.c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(memcard_replace_image(1, image.data()), -1);
  testing::internal::GetCapturedStderr();
  // Card 1's file was used as a folder in that path and must come through unchanged.
  EXPECT_EQ(file_bytes(folder + "/card1.mcd"), blank_card());
}

TEST(SioMemcard, ReloadAndRelocate) {
  const std::string folder = test_own_dir() + "cards";
  mount_and_tell(folder.c_str(), nullptr);
  // Cuts the file behind slot 1 to 10 bytes while it is mounted; the reload then finds no usable
  // card there.
  write_bytes(folder + "/card2.mcd", Bytes(10, 0));
  memcard_reload();
  EXPECT_TRUE(memcard_present(0));
  EXPECT_FALSE(memcard_present(1));
  const std::string moved = test_own_dir() + "elsewhere";
  EXPECT_EQ(memcard_relocate(moved.c_str()), 0);
  EXPECT_EQ(file_bytes(moved + "/card1.mcd"), blank_card());
  EXPECT_EQ(file_bytes(moved + "/card2.mcd").size(), kMemcardBytes) << "the slot kept its path, so it moves too";
  EXPECT_EQ(memcard_relocate(""), -1);
}

TEST(SioMemcard, ProbeSummarisesAFile) {
  const std::string path = test_own_dir() + "probe.mcd";
  Bytes card = blank_card();
  // Directory entries start at frame 1, so frame 2 is entry 1, seen below as used[1]. Its checksum
  // byte is left at 0xA0 and no longer matches, and the probe still reports the card as valid.
  card[2 * 128] = 0x51;
  write_bytes(path, card);
  MemcardProbe probe{};
  EXPECT_EQ(memcard_probe_file(path.c_str(), &probe), 0);
  EXPECT_EQ(probe.exists, 1);
  EXPECT_EQ(probe.valid, 1);
  EXPECT_EQ(probe.used_entries, 1);
  EXPECT_EQ(probe.used[1], 1);
  EXPECT_EQ(probe.entries, 15);
  EXPECT_EQ(memcard_probe_file(path.c_str(), nullptr), -1);
  // A missing file is an answer and not an error: the call returns 0 and exists tells the rest.
  EXPECT_EQ(memcard_probe_file((path + ".none").c_str(), &probe), 0);
  EXPECT_EQ(probe.exists, 0);
}

}  // namespace
