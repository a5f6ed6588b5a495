/*
 * Checks the text manifest reader from both sides, with manifests it must take and manifests it
 * must refuse as a whole, then the path rules that tie a shard to its segment. Most cases are
 * built round one small valid manifest, so a case differs from accepted text by the one thing it
 * names. The later tests use real files and folder names, where a manifest that parses well can
 * still disagree with the directory it lies in.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "overlay/overlay.h"
#include "tests/core/machine_fixture.h"

namespace {

// The length comes from the string and not from a terminator, so a NUL inside the text reaches the
// reader as a byte of input.
bool parse(const std::string& text, OverlayManifest& m, std::string& error) {
  return overlay_manifest_parse({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, m, error);
}

// One function with `count` ranges of one word each.
std::string ranges(int count) {
  // The entry lies at the start of the first range, so the count alone decides the outcome.
  std::string t = "F 80010000 1\n";
  for (int i = 0; i < count; ++i) {
    char line[32];
    // Starts are 0x10 apart and lengths are 4, so ranges never overlap: with sixteen, the last one
    // covers 0x800100F0 to 0x800100F3.
    std::snprintf(line, sizeof line, "R %08X 4\n", 0x80010000u + 0x10u * uint32_t(i));
    t += line;
  }
  return t;
}

// Valid alone, with its entry at the start of its range. It has no S record, so it also fits after
// an S record for 0x80000000, but not after one for another segment.
const std::string kOne = "F 80010000 1234ABCD\nR 80010000 00000040\n";

TEST(Manifest, ReadsRecordsSegmentPairAndProvenance) {
  OverlayManifest m;
  std::string error;
  // Mixes the layouts the reader must take: both line endings, a blank line, leading and trailing
  // blanks, a tab as separator, short numbers and hex digits of either case. The entries are in
  // segment 0 while their ranges keep the KSEG0 form.
  ASSERT_TRUE(
      parse("# varnlode overlay provenance hosted-v1\r\n"
            "# built for test\n"
            "\n"
            "  S\t00000000\n"
            "P 0123456789abcdef\n"
            "F 00010000 deadbeef\r\n"
            "R 80010000 40\n"
            "R 80020000 8   \n"
            "F 00030004 1\n"
            "R 80030000 00000010\n",
            m, error))
      << error;
  EXPECT_EQ(m.provenance, 1);
  EXPECT_EQ(m.segment, 0u);
  EXPECT_TRUE(m.has_pair);
  EXPECT_EQ(m.pair_id, 0x0123456789ABCDEFull);
  ASSERT_EQ(m.functions.size(), 2u);
  EXPECT_EQ(m.functions[0].entry, 0x00010000u);
  EXPECT_EQ(m.functions[0].expected_crc, 0xDEADBEEFu);
  EXPECT_EQ(m.functions[0].range_count, 2);
  EXPECT_EQ(m.functions[0].range_length[1], 8u);
  EXPECT_EQ(m.functions[1].range_start[0], 0x80030000u);
}

TEST(Manifest, ProvenanceKinds) {
  // An unknown version and a repeated provenance line both give -1, yet the manifest is still
  // accepted; 0 means that no such line was found.
  const std::pair<std::string, int32_t> cases[] = {
      {"", 0},
      {"# varnlode overlay provenance hosted-v1\n", 1},
      {"# varnlode overlay provenance orphan-v1\n", 2},
      {"# varnlode overlay provenance hosted-v2\n", -1},
      {"# varnlode overlay provenance orphan-v1\n# varnlode overlay provenance orphan-v1\n", -1},
  };
  for (const auto& [head, kind] : cases) {
    OverlayManifest m;
    std::string error;
    ASSERT_TRUE(parse(head + kOne, m, error)) << head << error;
    EXPECT_EQ(m.provenance, kind) << head;
  }
}

TEST(Manifest, RefusesTheWholeManifestAtOneFault) {
  // Lengths are counted without the line ending: '#' plus 128 is 129, and the 12 characters of "R
  // 80010040 4" plus 117 blanks is 129 too. The NUL case passes its size of 6, or the string would
  // stop at the NUL. In the case past 8 MiB, 0x7FFFF0 + 0x20 gives 0x800010, above 0x800000. Where
  // kOne follows the faulty function, the fault is not in the last function, so it must be caught
  // there as well.
  const std::pair<const char*, std::string> cases[] = {
      {"129-character comment", "#" + std::string(128, 'x') + "\r\n" + kOne},
      {"129-character record", kOne + "R 80010040 4" + std::string(117, ' ') + "\n"},
      {"NUL byte", kOne + std::string("# a\0b\n", 6)},
      {"byte above 0x7F", kOne + "# \xC3\xA9\n"},
      {"no function", "# nothing\nS 80000000\n"},
      {"empty", ""},
      {"digits too many", "F 080010000 1\nR 80010000 4\n"},
      {"pair id of 17 digits", "P 10123456789abcdef\n" + kOne},
      {"missing field", "F 80010000\nR 80010000 4\n"},
      {"extra field", "F 80010000 1 2\nR 80010000 4\n"},
      {"trailing text", "F 80010000 1\nR 80010000 4 ; code\n"},
      {"letters not hex", "F 8001000G 1\nR 80010000 4\n"},
      {"unknown segment", "S 90000000\n" + kOne},
      {"S after F", kOne + "S 80000000\n"},
      {"S twice", "S 80000000\nS 80000000\n" + kOne},
      {"P twice", "P 1\nP 2\n" + kOne},
      {"KSEG0 entry after KSEG1 segment", "S A0000000\n" + kOne},
      {"empty range", "F 80010000 1\nR 80010000 0\n"},
      {"seventeen ranges", ranges(17)},
      {"function without range", "F 80020000 1\n" + kOne},
      {"range past 8 MiB", "F 80010000 1\nR 80010000 4\nF 80020000 1\nR 807FFFF0 20\nR 80020000 4\n" + kOne},
      {"no range holds the entry", "F 80030000 1\nR 80010000 4\n" + kOne},
      {"same entry twice", kOne + kOne},
      {"same physical entry, KSEG1 form", kOne + "F A0010000 1\nR 80010000 4\n"},
      {"last function with KUSEG range", "F 80010000 1\nR 00010000 4\n"},
      {"last function unaligned entry", "F 80010002 1\nR 80010000 8\n"},
      {"last function overlapping ranges", "F 80010000 1\nR 80010000 8\nR 80010004 8\n"},
      {"last function entry in its final bytes only", "F 80010006 1\nR 80010000 8\n"},
  };
  for (const auto& [what, text] : cases) {
    OverlayManifest m;
    std::string error;
    EXPECT_FALSE(parse(text, m, error)) << what;
    EXPECT_FALSE(error.empty()) << what;
  }
}

TEST(Manifest, AcceptsTheEdgesOfEachRule) {
  // Each case sits just inside a limit tested above. '#' plus 127 makes 128 characters, and the
  // carriage return is not counted. The KUSEG range passes here because another function follows
  // it; in the last function it is refused.
  const std::pair<const char*, std::string> cases[] = {
      {"128-character comment", "#" + std::string(127, 'x') + "\r\n" + kOne},
      {"R before any F", "R 80000000 4\n" + kOne},
      {"KUSEG range in an earlier function", "F 80020000 1\nR 00020000 4\n" + kOne},
      {"sixteen ranges", ranges(16)},
      {"lower-case digits and no final line feed", "f 1\nF 80010000 abcdef01\nR 80010000 4"},
      {"letter without white space is a comment", "Fx 80010000\n" + kOne},
  };
  for (const auto& [what, text] : cases) {
    OverlayManifest m;
    std::string error;
    EXPECT_TRUE(parse(text, m, error)) << what << ": " << error;
  }
}

TEST(Manifest, KsegOneManifestInTheKusegFolderIsLeftToTheInterpreter) {
  std::string dir = test_own_dir() + "seg-kuseg";
  // Fails if the folder is already there, so the test needs a directory without leftovers.
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string shard = dir + "/00010000_12ab34cd.so";
  std::string manifest = overlay_shard_sidecar(shard, ".ranges");
  EXPECT_EQ(manifest, dir + "/00010000_12ab34cd.ranges");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read below.
  std::ofstream(manifest) << "S A0000000\nF A0010000 1\nR 80010000 4\n";
  OverlayManifest m;
  std::string error;
  // The reader accepts this manifest, because its entry and its segment agree; the clash with the
  // folder shows only in the separate segment check.
  ASSERT_TRUE(overlay_read_manifest(manifest, m, error)) << error;
  EXPECT_EQ(m.segment, 0xA0000000u);
  std::string message;
  EXPECT_FALSE(overlay_manifest_segment_matches(manifest, m.segment, overlay_dir_segment(shard), message));
  EXPECT_EQ(message, "manifest " + manifest +
                         " names segment 0xA0000000, not its directory's 0x00000000 -- DLL left to "
                         "interpreter");
  EXPECT_FALSE(overlay_read_manifest(dir + "/missing.ranges", m, error));
}

TEST(ShardCache, FolderSegmentsAndNames) {
  // The folder name is matched whatever its case, and a path without a segment folder stands for
  // 0x80000000.
  EXPECT_EQ(overlay_dir_segment("/c/g/gcc/linux-x64/cg/SEG-KUSEG/00010000_00000000.so"), 0u);
  EXPECT_EQ(overlay_dir_segment("/c/g/gcc/linux-x64/cg/seg-kseg1/00010000_00000000.so"), 0xA0000000u);
  EXPECT_EQ(overlay_dir_segment("/c/g/gcc/linux-x64/cg/00010000_00000000.so"), 0x80000000u);
  EXPECT_EQ(overlay_cache_base_dir("/cache", "SLUS-00001", "gcc", 0xABCDEF01),
            "/cache/SLUS-00001/gcc/linux-x64/cg18_7e1a0c18_gcabcdef01_f2");
  // Accepted names have two groups of exactly eight hex digits, optionally a third, joined by
  // underscores and ending in .so.
  const std::pair<const char*, bool> names[] = {
      {"0001f000_12ab34cd.so", true},  {"0001F000_12AB34CD_00000001.so", true}, {"1f000_12ab34cd.so", false},
      {"0001f000-12ab34cd.so", false}, {"0001f000_12ab34cd.dll", false},        {"0001f000_12ab34cd_0000001.so", false},
      {"0001f000_12ab34cg.so", false},
  };
  for (const auto& [name, shard] : names) {
    uint32_t region = 0, second = 0;
    EXPECT_EQ(overlay_parse_shard_name(name, &region, &second), shard ? 1 : 0) << name;
    // The outputs are compared for accepted names only; a refused name promises nothing about
    // them.
    if (shard) {
      EXPECT_EQ(region, 0x0001F000u) << name;
      EXPECT_EQ(second, 0x12AB34CDu) << name;
    }
  }
}

}  // namespace
