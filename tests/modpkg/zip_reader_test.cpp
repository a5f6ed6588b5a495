/*
 * Builds small ZIP archives in memory, reads them back, then damages chosen header fields and
 * compares the exact refusal. Reading takes two steps: zip_read_central_directory turns the
 * archive into entry records, and zip_read_entry_bytes takes one record with the same archive
 * bytes and returns the content. Damage to the directory must therefore fail in the first step,
 * and damage to an entry only in the second. The damage cases write at fixed offsets from the
 * header positions that TestZip keeps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "modpkg/zip_reader.h"
#include "tests/modpkg/zip_test_archive.h"

namespace VarnlodeV4 {
namespace {

using namespace modpkg_test;

// A failed read is reported but does not stop the test, so callers that index the result must
// check its size first.
std::vector<ZipEntryRecord> read_directory(std::span<const uint8_t> archive) {
  std::vector<ZipEntryRecord> entries;
  std::string error;
  EXPECT_TRUE(zip_read_central_directory(archive, &entries, &error)) << error;
  return entries;
}

// A refusal must leave no entries behind, even when the bad record comes after a good one.
std::string directory_error(std::span<const uint8_t> archive) {
  std::vector<ZipEntryRecord> entries;
  std::string error;
  EXPECT_FALSE(zip_read_central_directory(archive, &entries, &error));
  EXPECT_TRUE(entries.empty());
  return error;
}

// Makes compressible text that is not the same throughout: each block of 4096 bytes shifts its
// characters by 0, 1 or 2. Bytes 4096 to 8191 are raised by 1, and from 12288 the shift is 0
// again.
std::vector<uint8_t> repeating_text(size_t size) {
  static constexpr std::string_view kLine = "texture = \"tiles/grass.png\" # repeated line\n";
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = uint8_t(kLine[i % kLine.size()] + (i / 4096) % 3);
  return out;
}

// Two file entries, one deflated and one stored, with no byte that could be
// mistaken for a signature.
TestZip small_zip() {
  // The damage cases depend on these lengths: 32 bytes of text, 16 bytes of data and the 10
  // characters of "data/x.bin". Changing any of them means changing the numbers there.
  return build_test_zip({{"manifest.toml", bytes_of("id = \"sample\"\nversion = \"1.0.0\"\n"), 8},
                         {"data/x.bin", bytes_of("0123456789abcdef"), 0}});
}

// Covers both methods, empty files, a folder and a repeated name, which must come back as two
// separate entries in written order.
TEST(ZipReader, ReadsBackEveryEntry) {
  const std::vector<TestZipEntry> written = {
      {"manifest.toml", bytes_of("id = \"sample\"\n"), 8},
      {"data/", {}, 0},
      {"data/x.bin", random_bytes(70000, 1), 0},
      {"textures\\big.raw", repeating_text(300000), 8},
      {"noise.bin", random_bytes(50000, 2), 8},
      {"empty.txt", {}, 0},
      {"empty-deflated.txt", {}, 8},
      {"twice.txt", bytes_of("first"), 8},
      {"twice.txt", bytes_of("second"), 0},
      {"a/./b", bytes_of("dot"), 0},
      {"a/b/../c", bytes_of("folded"), 8},
  };
  // The 100-byte comment moves the end record away from the end of the archive, so the reader has
  // to search for it.
  const TestZip zip = build_test_zip(written, std::string(100, 'c'));
  const std::vector<ZipEntryRecord> read = read_directory(zip.bytes);
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i].name);
    std::string name = written[i].name;
    // Backslashes come back as forward slashes, but dots are kept: "a/b/../c" is accepted and not
    // folded to "a/c".
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(read[i].name, name);
    EXPECT_EQ(read[i].method, written[i].method);
    EXPECT_EQ(read[i].directory, name.back() == '/');
    EXPECT_EQ(read[i].uncompressed_size, written[i].data.size());
    EXPECT_EQ(read[i].local_header_offset, zip.local_headers[i]);
    if (read[i].directory) continue;
    // Starts with stale bytes to show that the output is replaced, not appended to; the empty
    // files would reveal leftovers.
    std::vector<uint8_t> bytes = {1, 2, 3};
    std::string error;
    ASSERT_TRUE(zip_read_entry_bytes(zip.bytes, read[i], &bytes, &error)) << error;
    EXPECT_EQ(bytes, written[i].data);
  }
}

TEST(ZipReader, FindsTheLastEndRecordWithinReachOfTheLongestComment) {
  const TestZip empty = build_test_zip({});
  EXPECT_EQ(empty.bytes.size(), 22u);
  EXPECT_TRUE(read_directory(empty.bytes).empty());

  const std::vector<TestZipEntry> one = {{"manifest.toml", bytes_of("id = \"x\"\n"), 0}};
  // The comment length is a 16-bit field, so 0xFFFF is the longest comment an archive can declare.
  TestZip zip = build_test_zip(one, std::string(0xFFFF, 'c'));
  EXPECT_EQ(read_directory(zip.bytes).size(), 1u);

  // One more byte puts the end record just out of reach of the backward search.
  zip.bytes.push_back('c');
  EXPECT_EQ(directory_error(zip.bytes), "ZIP end record is missing");

  // A signature inside the comment is met first on the way back.
  std::string comment("PK\x05\x06", 4);
  // The 4-byte signature and 18 zeros form a complete 22-byte end record that declares no entries.
  // It wins over the real one, so the archive reads as empty although it holds a file.
  comment += std::string(18, '\0');
  EXPECT_TRUE(read_directory(build_test_zip(one, comment).bytes).empty());
}

TEST(ZipReader, RefusesDamagedDirectoriesWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void(TestZip&)> damage;
    const char* message;
  };
  // The count of 4097 is refused before any record is read, while a count of 3 fails only when the
  // walk finds no third record.
  const Case cases[] = {
      {"21 bytes", [](TestZip& z) { z.bytes.resize(21); }, "not a ZIP archive"},
      {"no end signature", [](TestZip& z) { z.put_u32(z.end_record, 0); }, "ZIP end record is missing"},
      {"4097 entries", [](TestZip& z) { z.put_u16(z.end_record + 10, 4097); },
       "ZIP central directory is invalid"},
      {"directory past the end", [](TestZip& z) { z.put_u32(z.end_record + 12, uint32_t(z.bytes.size())); },
       "ZIP central directory is invalid"},
      {"offset and size that wrap in 32 bits",
       [](TestZip& z) {
         z.put_u32(z.end_record + 12, 0xFFFFFFFF);
         z.put_u32(z.end_record + 16, 0xFFFFFFFF);
       },
       "ZIP central directory is invalid"},
      {"wrong header signature", [](TestZip& z) { z.put_u32(z.central_headers[1], 0x02014b51); },
       "ZIP entry record is invalid"},
      {"more entries than records", [](TestZip& z) { z.put_u16(z.end_record + 10, 3); },
       "ZIP entry record is invalid"},
      {"header cut by the archive's end",
       [](TestZip& z) {
         // An empty directory 45 bytes before the end passes the range check, but a central header
         // needs 46 bytes, so the record itself is refused.
         z.put_u32(z.end_record + 12, 0);
         z.put_u32(z.end_record + 16, uint32_t(z.bytes.size() - 45));
       },
       "ZIP entry record is invalid"},
      {"encrypted", [](TestZip& z) { z.put_u16(z.central_headers[1] + 8, 1); },
       "encrypted ZIP entries are not supported"},
      {"deflate64", [](TestZip& z) { z.put_u16(z.central_headers[0] + 10, 9); },
       "ZIP compression method is not supported"},
      {"name past the end", [](TestZip& z) { z.put_u16(z.central_headers[1] + 28, 0xFFFF); },
       "ZIP entry name is truncated"},
      {"comment past the end", [](TestZip& z) { z.put_u16(z.central_headers[1] + 32, 0xFFFF); },
       "ZIP entry name is truncated"},
      {"expanded size one past the limit",
       [](TestZip& z) { z.put_u32(z.central_headers[0] + 24, 0x10000000 - 16 + 1); },
       "expanded archive exceeds the size limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new archive, so damage never carries over to the next one.
    TestZip zip = small_zip();
    c.damage(zip);
    EXPECT_EQ(directory_error(zip.bytes), c.message);
  }

  TestZip at_limit = small_zip();
  // The limit applies to the sum of declared sizes: 0x10000000 - 16 plus the 16 bytes of
  // data/x.bin is exactly 0x10000000 and passes. One byte more is refused in the table above. Only
  // the directory is read, so nothing is inflated.
  at_limit.put_u32(at_limit.central_headers[0] + 24, 0x10000000 - 16);
  EXPECT_EQ(read_directory(at_limit.bytes).size(), 2u);
}

// The message quotes the name after backslashes are turned into slashes, and otherwise in full,
// including a null byte or all 513 characters.
TEST(ZipReader, RefusesUnsafeNamesQuotingThemWithForwardSlashes) {
  const struct {
    std::string name;
    std::string quoted;
  } cases[] = {
      {"..\\evil.txt", "../evil.txt"},
      {"/etc/passwd", "/etc/passwd"},
      {"C:\\evil.txt", "C:/evil.txt"},
      {"a/../../evil.txt", "a/../../evil.txt"},
      {"a//../../evil.txt", "a//../../evil.txt"},
      {"up/../", "up/../"},
      {std::string("manifest.toml\0x", 15), std::string("manifest.toml\0x", 15)},
      {"", ""},
      {std::string(513, 'n'), std::string(513, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    // The valid entry comes first, so the refusal must also discard a record that was already
    // accepted.
    const TestZip zip = build_test_zip({{"manifest.toml", bytes_of("id = \"x\"\n"), 0}, {c.name, {}, 0}});
    EXPECT_EQ(directory_error(zip.bytes), "unsafe ZIP path: " + c.quoted);
  }
}

TEST(ZipReader, RefusesDamagedEntriesWithTheirMessages) {
  // Entry 0 "manifest.toml" is deflated, entry 1 "data/x.bin" stored.
  struct Case {
    const char* what;
    size_t entry;
    std::function<void(TestZip&)> damage;
    const char* message;
  };
  // A local header needs 30 bytes, so an offset 29 bytes before the end is one short. The sizes 31
  // and 33 surround the real 32 bytes of text. The flipped bit lies past the 30-byte header and
  // 10-byte name, in the fourth stored byte. Sizes and checksum are changed in the central record
  // alone, so the reader must go by that copy.
  const Case cases[] = {
      {"local header past the end", 1,
       [](TestZip& z) { z.put_u32(z.central_headers[1] + 42, uint32_t(z.bytes.size() - 29)); },
       "ZIP local entry is invalid"},
      {"wrong local signature", 0, [](TestZip& z) { z.put_u32(z.local_headers[0], 0); },
       "ZIP local entry is invalid"},
      {"payload past the end", 1, [](TestZip& z) { z.put_u32(z.central_headers[1] + 20, 0xFFFFFFF0); },
       "ZIP entry payload is invalid"},
      {"local extra field past the end", 0, [](TestZip& z) { z.put_u16(z.local_headers[0] + 28, 0xFFFF); },
       "ZIP entry payload is invalid"},
      {"stream one byte longer than declared", 0,
       [](TestZip& z) { z.put_u32(z.central_headers[0] + 24, 32 - 1); },
       "cannot inflate ZIP entry: manifest.toml"},
      {"stream one byte shorter than declared", 0,
       [](TestZip& z) { z.put_u32(z.central_headers[0] + 24, 32 + 1); },
       "cannot inflate ZIP entry: manifest.toml"},
      {"stream cut by one byte", 0,
       [](TestZip& z) {
         const size_t size_field = z.central_headers[0] + 20;
         // Two bytes of the little-endian size are enough, because 32 bytes of text deflate to far
         // less than 64 KiB.
         const uint32_t size = z.bytes[size_field] | z.bytes[size_field + 1] << 8;
         z.put_u32(size_field, size - 1);
       },
       "cannot inflate ZIP entry: manifest.toml"},
      {"stored sizes 10 and 12", 1,
       [](TestZip& z) {
         // Both sizes are below the 16 bytes present, so the payload fits and the mismatch itself
         // is what gets refused.
         z.put_u32(z.central_headers[1] + 20, 10);
         z.put_u32(z.central_headers[1] + 24, 12);
       },
       "stored ZIP entry has inconsistent size"},
      {"flipped bit in stored data", 1, [](TestZip& z) { z.bytes[z.local_headers[1] + 30 + 10 + 3] ^= 0x10; },
       "ZIP entry checksum failed: data/x.bin"},
      {"wrong checksum of deflated data", 0, [](TestZip& z) { z.bytes[z.central_headers[0] + 16] ^= 1; },
       "ZIP entry checksum failed: manifest.toml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestZip zip = small_zip();
    c.damage(zip);
    const std::vector<ZipEntryRecord> entries = read_directory(zip.bytes);
    // Stops the test here if the directory did not read, since the entry is indexed below.
    ASSERT_EQ(entries.size(), 2u);
    std::vector<uint8_t> bytes = {7};
    std::string error;
    EXPECT_FALSE(zip_read_entry_bytes(zip.bytes, entries[c.entry], &bytes, &error));
    EXPECT_EQ(error, c.message);
    // The output must stay untouched on failure, including a checksum failure, which can only be
    // found once the content has been decoded.
    EXPECT_EQ(bytes, std::vector<uint8_t>{7});
  }
}

}  // namespace
}  // namespace VarnlodeV4
