/*
 * Sets evidence bits in the machine's capture store, has the store written out and checks the text
 * left on disk: the latest capture file, its history folder, the journal and the snapshot copies.
 * Tests mark words through the fixture and call overlay_capture_dump_now, while those that need
 * chosen evidence or sequence numbers call overlay_capture_write_file with evidence of their own.
 * Both return a digest of the written text, nonzero on success, which also names the history file,
 * so a test can tie content to file name. Journal and snapshot tests call
 * overlay_capture_configure_history before their first dump.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "capture_fixture.h"

namespace {

using CaptureFile = CaptureTest;

// The entries of a capture file, split at their closing lines.
std::vector<std::string> entries_of(const std::string& text) {
  // An entry's text runs from its opening brace line to just before the line feed of its closing
  // one. With no closing line, end is npos: the rest of the text becomes the last entry and the
  // next find stops the loop.
  std::vector<std::string> entries;
  size_t at = 0;
  while ((at = text.find("  {\n", at)) != std::string::npos) {
    size_t end = text.find("\n  }", at);
    entries.push_back(text.substr(at, end - at));
    at = end;
  }
  return entries;
}

// Returns the raw JSON text of a value, quotes and brackets included, or an empty string when the
// name is absent.
std::string field(const std::string& entry, const std::string& name) {
  size_t at = entry.find("\"" + name + "\": ");
  if (at == std::string::npos) return "";
  // The 4 covers the two quotes, the colon and the space around the name.
  at += name.size() + 4;
  // Lists stay whole because their commas are followed by a space, not a line feed. The last field
  // has no ",\n" after it and runs to the end of the entry.
  return entry.substr(at, entry.find(",\n", at) == std::string::npos ? std::string::npos : entry.find(",\n", at) - at);
}

// The two pages touch, yet the run is split at 0x10000. The first entry is 4096 bytes of page 15
// plus a 4-byte guard, the first word of page 16, so 0x80010000 is listed as executed in both
// entries.
TEST_F(CaptureFile, PagesFifteenAndSixteenFormTwoEntries) {
  mark_executed(0xF000);
  mark_executed(0x10000);
  mark_entry(0x10000, 2);
  ASSERT_NE(overlay_capture_dump_now(), 0u);
  auto entries = entries_of(read_text(capture));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(field(entries[0], "load_addr"), "\"0x8000F000\"");
  EXPECT_EQ(field(entries[0], "size"), "4100");
  EXPECT_EQ(field(entries[0], "guard_bytes"), "4");
  EXPECT_EQ(field(entries[0], "executed_pcs"), "[\"0x8000F000\", \"0x80010000\"]") << "the guard word counts";
  EXPECT_EQ(field(entries[1], "load_addr"), "\"0x80010000\"");
  EXPECT_EQ(field(entries[1], "executed_pcs"), "[\"0x80010000\"]");
  EXPECT_EQ(field(entries[1], "dispatch_entry_pcs"), "[\"0x80010000\"]");
  EXPECT_EQ(field(entries[1], "dispatch_entry_segments"),
            "{\"kuseg\": [], \"kseg0\": [\"0x80010000\"], \"kseg1\": []}");
  EXPECT_EQ(field(entries[1], "function_entry_pcs"), "[]");
  EXPECT_NE(entries[1].find("\"seeds\": [\"0x80010000\"]"), std::string::npos);
}

// Pages 0x20 and 0x21 join into one run of 2 * 4096 bytes plus the guard word: 8196.
TEST_F(CaptureFile, EntryHoldsTheRunsBytesAndSegments) {
  std::memcpy(psx_mem_ram() + 0x20000, "Man", 3);
  mark_executed(0x20000);
  mark_executed(0x21004);
  // The PC list shows this entry under its kseg0 address, 0x80020010, whatever segment it was
  // reached through; the segment list keeps the kuseg address, 0x00020010.
  mark_entry(0x20010, 1);
  mark_entry(0x21000, 3);
  psx_capture.entry[1][0x20020 >> 7] |= 1u << ((0x20020 >> 2) & 31);  // segment bit alone lists nothing
  ASSERT_NE(overlay_capture_dump_now(), 0u);
  auto entries = entries_of(read_text(capture));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(field(entries[0], "load_addr"), "\"0x80020000\"");
  EXPECT_EQ(field(entries[0], "size"), "8196");
  std::string b64 = field(entries[0], "bytes_b64");
  // 8196 / 3 = 2732 groups of 4 characters make 10928, and the JSON quotes add 2.
  ASSERT_EQ(b64.size(), 2u + (8196 + 2) / 3 * 4);
  EXPECT_EQ(b64.substr(0, 5), "\"TWFu");
  EXPECT_EQ(b64.substr(b64.size() - 5), "AAAA\"") << "8196 bytes end on a whole group";
  EXPECT_EQ(field(entries[0], "executed_pcs"), "[\"0x80020000\", \"0x80021004\"]");
  EXPECT_EQ(field(entries[0], "dispatch_entry_pcs"), "[\"0x80020010\", \"0x80021000\"]");
  EXPECT_EQ(field(entries[0], "dispatch_entry_segments"),
            "{\"kuseg\": [\"0x00020010\"], \"kseg0\": [], \"kseg1\": [\"0xA0021000\"]}");
}

// One executed page and the size, guard and base64 padding its entry must have.
struct GuardCase {
  uint32_t page;
  uint32_t size;
  uint32_t guard;
  std::string tail;  // end of bytes_b64
};

// The padding confirms the byte count independently of the size field: 4096 leaves 1 byte over a
// multiple of 3 and ends in "==", 4100 leaves 2 and ends in a single "=".
TEST_F(CaptureFile, GuardBytesFollowTheRunsEnd) {
  const GuardCase cases[] = {
      {0x1FF, 4096, 0, "AA==\""},  // the last RAM page: nothing after it
      {0x1FE, 4100, 4, "AAA=\""},  // the next page's first word
      {0x97, 4100, 4, "AAA=\""},   // just below the overlay floor: closes at the group end
  };
  for (const GuardCase& c : cases) {
    // Drops the marks of the previous case; pages 0x1FF and 0x1FE are neighbours and would
    // otherwise be captured together.
    std::memset(&psx_capture, 0, sizeof psx_capture);
    mark_executed(c.page * 4096 + 8);
    ASSERT_NE(overlay_capture_dump_now(), 0u);
    auto entries = entries_of(read_text(capture));
    ASSERT_EQ(entries.size(), 1u) << c.page;
    EXPECT_EQ(field(entries[0], "size"), std::to_string(c.size)) << c.page;
    EXPECT_EQ(field(entries[0], "guard_bytes"), std::to_string(c.guard)) << c.page;
    std::string b64 = field(entries[0], "bytes_b64");
    // Five characters are the last base64 group and the closing quote.
    EXPECT_EQ(b64.substr(b64.size() - 5), c.tail) << c.page;
  }
}

TEST_F(CaptureFile, CaptureWithoutCodeIsAnEmptyListWithAHistoryFile) {
  uint64_t digest = overlay_capture_dump_now();
  ASSERT_NE(digest, 0u);
  EXPECT_EQ(read_text(capture), "[\n\n]\n");
  // The digest is taken over the exact file text, here 5 bytes: two brackets and three line feeds.
  EXPECT_EQ(digest, overlay_capture_digest(reinterpret_cast<const uint8_t*>("[\n\n]\n"), 5));
  EXPECT_EQ(files_in(capture + ".d"), std::vector<std::string>{hex16(digest) + ".json"});
}

TEST_F(CaptureFile, PagesWithoutEvidenceWordsWriteNoEntry) {
  mark_executed(0x30000);
  // 16 words of 32 bits cover the 512 pages of 2 MB. Page 0x31 is bit 17 of word 1. Page 0x30 does
  // hold an executed word but is left out of the mask, so neither page gives an entry.
  uint32_t mask[16] = {};
  mask[0x31 >> 5] |= 1u << (0x31 & 31);  // a marked page whose words hold no bit
  OverlayCaptureEvidence ev{16, mask, psx_capture.entry[0], psx_capture.entry[1], psx_capture.executed, psx_mem_ram()};
  ASSERT_NE(overlay_capture_write_file(ev, "test", 100), 0u);
  EXPECT_EQ(read_text(capture), "[\n\n]\n");
}

// The second dump has the same digest as the first, so it adds neither a history file nor a
// journal line. The space in the game name becomes an underscore.
TEST_F(CaptureFile, IdenticalCapturesShareOneHistoryFileAndOneJournalLine) {
  overlay_capture_configure_history(1, nullptr, "Test Game");
  mark_executed(0x40000);
  uint64_t first = overlay_capture_dump_now();
  uint64_t second = overlay_capture_dump_now();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(files_in(capture + ".d"), std::vector<std::string>{hex16(first) + ".json"});
  auto lines = lines_of(read_text(dir + "overlay_captures.addendum.jsonl"));
  ASSERT_EQ(lines.size(), 1u);
  std::string head = "{\"schema\":\"varnlode overlay capture addendum v1\",\"game\":\"Test_Game\",\"session\":\"";
  // The comparison stops where the session value begins, as that value is not fixed by the test.
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  EXPECT_NE(lines[0].find("\"sequence\":1,\"reason\":\"shutdown-or-manual\",\"fnv64\":\"" + hex16(first) + "\","),
            std::string::npos);
  EXPECT_NE(lines[0].find(",\"captures\":[{\"schema\":\"varnlode overlay capture v3\",\"load_addr\":\"0x80040000\""),
            std::string::npos)
      << "white space outside strings removed, inside kept";
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "]}");
}

// Replacing the text of the history file under its old name imitates two captures with one digest.
// The store has to compare contents, not names, to notice and write the "-1" file.
TEST_F(CaptureFile, DigestCollisionTakesTheNextSuffix) {
  mark_executed(0x50000);
  uint64_t digest = overlay_capture_dump_now();
  ASSERT_NE(digest, 0u);
  std::string taken = capture + ".d/" + hex16(digest) + ".json";
  std::string original = read_text(taken);
  { std::ofstream(taken, std::ios::binary | std::ios::trunc) << "another capture with the same digest"; }
  EXPECT_EQ(overlay_capture_dump_now(), digest);
  // files_in sorts by character, and '-' comes before '.', so the suffixed name is first.
  EXPECT_EQ(files_in(capture + ".d"), (std::vector<std::string>{hex16(digest) + "-1.json", hex16(digest) + ".json"}));
  EXPECT_EQ(read_text(capture + ".d/" + hex16(digest) + "-1.json"), original);
  EXPECT_EQ(read_text(taken), "another capture with the same digest") << "history files are never replaced";
}

TEST_F(CaptureFile, SnapshotFolderGetsACopyAndAVersionTwoLine) {
  std::string snapshots = dir + "snaps";
  // The folder is made here because a missing one makes the snapshot fail, as the next test shows.
  ASSERT_EQ(mkdir(snapshots.c_str(), 0755), 0);
  overlay_capture_configure_history(1, snapshots.c_str(), "A\"B");
  mark_executed(0x60000);
  uint64_t digest = overlay_capture_dump_now();
  auto names = files_in(snapshots);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(0, 4), "A_B_");
  // 27 characters: "_0001_" is 6, the digest 16 and ".json" 5. What lies between the game name and
  // this tail is left unchecked.
  EXPECT_EQ(names[0].substr(names[0].size() - 27), "_0001_" + hex16(digest) + ".json");
  EXPECT_EQ(read_text(snapshots + "/" + names[0]), read_text(capture));
  auto lines = lines_of(read_text(dir + "overlay_captures.addendum.jsonl"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("addendum v2"), std::string::npos);
  EXPECT_NE(lines[0].find("\"snapshot\":\"" + snapshots + "/" + names[0] + "\"}"), std::string::npos);
}

// Without a successful snapshot, the repeated content is not skipped as a duplicate: the second
// dump writes a line again, numbered 2.
TEST_F(CaptureFile, FailedSnapshotFallsBackToAVersionOneLineAndRetries) {
  overlay_capture_configure_history(1, (dir + "missing").c_str(), "G");
  mark_executed(0x60000);
  overlay_capture_dump_now();
  overlay_capture_dump_now();
  auto lines = lines_of(read_text(dir + "overlay_captures.addendum.jsonl"));
  ASSERT_EQ(lines.size(), 2u) << "the same content is tried again";
  EXPECT_NE(lines[0].find("addendum v1"), std::string::npos);
  EXPECT_NE(lines[1].find("\"sequence\":2"), std::string::npos);
}

TEST_F(CaptureFile, JournalWithoutFinalLineFeedGetsOneFirst) {
  { std::ofstream(dir + "overlay_captures.addendum.jsonl", std::ios::binary) << "{\"old\":1}"; }
  overlay_capture_configure_history(1, nullptr, "G");
  overlay_capture_dump_now();
  auto lines = lines_of(read_text(dir + "overlay_captures.addendum.jsonl"));
  ASSERT_EQ(lines.size(), 2u);
  // Had the new record been appended straight after the old text, both would share one line and
  // the count above would be 1.
  EXPECT_EQ(lines[0], "{\"old\":1}");
}

// Writers on several threads at once: each journal line whole, one per new
// digest, numbered without gaps or repeats.
TEST_F(CaptureFile, ConcurrentWritersNeverInterleaveOrRepeatJournalLines) {
  overlay_capture_configure_history(1, nullptr, "G");
  mark_executed(0x70000);
  // Each snapshot keeps the marks present when it was taken: this one holds page 0x70, the next
  // holds 0x70 and 0x80, so their digests differ.
  auto same = overlay_capture_snapshot(0, psx_memory_map.ram_size);
  mark_executed(0x80000);
  auto other = overlay_capture_snapshot(0, psx_memory_map.ram_size);
  // The evidence points into the snapshot's buffers, so the snapshots must stay alive until the
  // writers are joined.
  auto evidence = [](const OverlayCaptureSnapshot& s) {
    return OverlayCaptureEvidence{s.mask_words,      s.page_mask.data(), s.entry_all.data(), s.entry_segments.data(),
                                  s.executed.data(), s.ram.data()};
  };
  std::vector<std::thread> writers;
  // t is captured by value since the loop changes it while threads run. With i below 6, 1000 + t *
  // 10 + i gives 48 distinct sequence numbers, 1000 to 1075; the second round starts at 2000,
  // above them all.
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) overlay_capture_write_file(evidence(*same), "same", uint64_t(1000 + t * 10 + i));
    });
  for (auto& w : writers) w.join();
  auto lines = lines_of(read_text(dir + "overlay_captures.addendum.jsonl"));
  ASSERT_EQ(lines.size(), 1u) << "identical captures from many writers: one line";

  writers.clear();
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i)
        overlay_capture_write_file(evidence((t + i) % 2 ? *other : *same), "mixed", uint64_t(2000 + t * 10 + i));
    });
  for (auto& w : writers) w.join();
  lines = lines_of(read_text(dir + "overlay_captures.addendum.jsonl"));
  // The line count depends on thread timing, as the journal gains a line when the digest changes
  // from the last one written. Both contents occur, so there are at least 2.
  ASSERT_GE(lines.size(), 2u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("{\"schema\":", 0), 0u) << i;
    EXPECT_EQ(lines[i].substr(lines[i].size() - 2), "]}") << i;
    EXPECT_NE(lines[i].find("\"sequence\":" + std::to_string(i + 1) + ","), std::string::npos) << i;
    if (i > 0) {
      // Text from the digest onwards is compared, because the sequence number before it differs in
      // any case.
      EXPECT_NE(lines[i].substr(lines[i].find("fnv64")), lines[i - 1].substr(lines[i - 1].find("fnv64")));
    }
  }
  EXPECT_EQ(files_in(capture + ".d").size(), 2u);
  // The latest file must equal the history file named by its own digest. A mix of two writers'
  // output would have a digest with no such file, which reads as empty.
  EXPECT_EQ(read_text(capture),
            read_text(capture + ".d/" +
                      hex16(overlay_capture_digest(reinterpret_cast<const uint8_t*>(read_text(capture).data()),
                                                   read_text(capture).size())) +
                      ".json"));
}

TEST_F(CaptureFile, OlderSequenceNeverReplacesTheLatestFile) {
  mark_executed(0x70000);
  auto older = overlay_capture_snapshot(0, psx_memory_map.ram_size);
  mark_executed(0x80000);
  auto newer = overlay_capture_snapshot(0, psx_memory_map.ram_size);
  auto evidence = [](const OverlayCaptureSnapshot& s) {
    return OverlayCaptureEvidence{s.mask_words,      s.page_mask.data(), s.entry_all.data(), s.entry_segments.data(),
                                  s.executed.data(), s.ram.data()};
  };
  // The newer snapshot is written first, so the older one arrives late with a lower sequence
  // number. It still succeeds and returns its own digest, but must leave the latest file alone.
  uint64_t newer_digest = overlay_capture_write_file(evidence(*newer), "n", newer->sequence);
  uint64_t older_digest = overlay_capture_write_file(evidence(*older), "o", older->sequence);
  ASSERT_NE(older_digest, 0u);
  EXPECT_NE(older_digest, newer_digest);
  std::string text = read_text(capture);
  EXPECT_EQ(overlay_capture_digest(reinterpret_cast<const uint8_t*>(text.data()), text.size()), newer_digest);
  EXPECT_EQ(files_in(capture + ".d").size(), 2u) << "the older capture still enters the history";
  auto left = files_in(dir);
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".tmp"); }), 0);
}

}  // namespace
