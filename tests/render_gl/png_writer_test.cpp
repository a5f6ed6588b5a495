// The PNG writer's bytes: chunks, stored blocks and checksums, checked
// against zlib.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "render_gl/png_writer.h"

namespace {

// The PNG file's chunks, each checked against its CRC.
struct Chunk {
  // Holds the four ASCII letters that follow the length field, so it compares directly with names
  // such as "IHDR".
  std::string type;
  // Only the payload: the length, the type and the CRC are left out, so IEND has an empty vector
  // here.
  std::vector<uint8_t> data;
};

// PNG integers are big-endian, so the bytes 0, 0, 1, 0 read as 256. Widening each byte before its
// shift keeps a top byte of 0x80 or more out of signed overflow.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Writes the picture to a temporary file, reads it back and cuts it at the chunk lengths, so each
// test can compare payloads alone.
std::vector<Chunk> write_and_split(const std::vector<uint8_t>& rgb, unsigned width, unsigned height) {
  std::FILE* file = std::tmpfile();
  EXPECT_EQ(shell_write_png_rgb(file, rgb.data(), width, height), 1);
  // The writer leaves the position at the end of what it wrote, which makes it the file's size; it
  // has to be read before the rewind.
  std::vector<uint8_t> bytes(size_t(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
  std::vector<Chunk> chunks;
  // A chunk takes at least 12 bytes: length, type and CRC at 4 each. IEND is exactly that long, so
  // the bound must include equality.
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = be32(&bytes[at]);
    Chunk chunk{std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8),
                std::vector<uint8_t>(bytes.begin() + long(at) + 8, bytes.begin() + long(at) + 8 + length)};
    // The CRC covers the type and the data but not the length, hence the start at 4 and the 4
    // extra bytes.
    const uint32_t crc = uint32_t(crc32(0, &bytes[at + 4], 4 + length));
    EXPECT_EQ(be32(&bytes[at + 8 + length]), crc) << chunk.type;
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

TEST(PngWriter, OnePixelIsAFilterByteAndItsColour) {
  const std::vector<Chunk> chunks = write_and_split({0x12, 0x34, 0x56}, 1, 1);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  // Width 1, height 1, 8 bits a channel, colour type 2 for RGB, then zeros for compression, filter
  // and interlace.
  EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
  EXPECT_EQ(chunks[1].type, "IDAT");
  // Header, one final stored block of 4 bytes, then Adler-32.
  const std::vector<uint8_t> raw = {0, 0x12, 0x34, 0x56};
  const uint32_t adler = uint32_t(adler32(1, raw.data(), 4));
  // After the two zlib header bytes, 1 marks the final stored block; 4, 0 is its length, low byte
  // first, and 0xFB, 0xFF that length's complement.
  EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0x78, 0x01, 1, 4, 0, 0xFB, 0xFF, 0, 0x12, 0x34, 0x56,
                                                  uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                                                  uint8_t(adler)}));
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());
}

TEST(PngWriter, AFullPictureIsSplitIntoStoredBlocksThatInflateBack) {
  const unsigned width = 640, height = 480;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  // Without the second term rows two apart would be equal, as 2 * 1920 * 7 is a multiple of 256,
  // and a misplaced row could go unnoticed.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 1921);
  const std::vector<Chunk> chunks = write_and_split(rgb, width, height);
  ASSERT_EQ(chunks.size(), 3u);
  const std::vector<uint8_t>& idat = chunks[1].data;
  // 922,080 raw bytes: 14 blocks of 65535 and one of 4590.
  EXPECT_EQ(idat.size(), 2 + 922080 + 15 * 5 + 4);
  size_t at = 2, blocks = 0, last_length = 0;
  while (at < idat.size() - 4) {
    const size_t length = size_t(idat[at + 1]) | size_t(idat[at + 2]) << 8;
    // Only the block that ends right at the Adler-32 may carry the final flag.
    EXPECT_EQ(idat[at], at + 5 + length == idat.size() - 4 ? 1 : 0);
    EXPECT_EQ(uint16_t(length ^ (size_t(idat[at + 3]) | size_t(idat[at + 4]) << 8)), 0xFFFF);
    last_length = length;
    ++blocks;
    at += 5 + length;
  }
  EXPECT_EQ(blocks, 15u);
  EXPECT_EQ(last_length, 4590u);
  std::vector<uint8_t> inflated(922080);
  uLongf inflated_size = uLongf(inflated.size());
  // Inflating also makes zlib check the Adler-32 at the end of the stream.
  ASSERT_EQ(uncompress(inflated.data(), &inflated_size, idat.data(), uLong(idat.size())), Z_OK);
  ASSERT_EQ(inflated_size, inflated.size());
  for (unsigned y = 0; y < height; ++y) {
    ASSERT_EQ(inflated[y * 1921], 0) << y;
    ASSERT_TRUE(std::equal(rgb.begin() + long(y) * 1920, rgb.begin() + long(y + 1) * 1920,
                           inflated.begin() + long(y) * 1921 + 1))
        << y;
  }
}

std::vector<uint8_t> file_bytes(std::FILE* file) {
  std::vector<uint8_t> bytes(size_t(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  return bytes;
}

TEST(PngWriter, ChunkIsLengthTypeDataAndCrc) {
  // An empty payload, one with a zero byte inside, and one past 65535 bytes: the stored block
  // limit must not apply to chunks.
  const struct {
    const char* type;
    std::vector<uint8_t> data;
  } cases[] = {{"IEND", {}}, {"tEXt", {'k', 0, 'v'}}, {"IDAT", std::vector<uint8_t>(70000, 0x5A)}};
  for (const auto& c : cases) {
    std::FILE* file = std::tmpfile();
    gl_png_write_chunk(file, c.type, c.data.data(), c.data.size());
    const std::vector<uint8_t> bytes = file_bytes(file);
    std::fclose(file);
    ASSERT_EQ(bytes.size(), 12 + c.data.size()) << c.type;
    EXPECT_EQ(be32(bytes.data()), c.data.size()) << c.type;
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), c.type);
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), bytes.begin() + 8)) << c.type;
    EXPECT_EQ(be32(&bytes[8 + c.data.size()]), uint32_t(crc32(0, &bytes[4], uInt(4 + c.data.size())))) << c.type;
  }
}

// 65535 filtered bytes fit one stored block; one more makes a second of 1.
TEST(PngWriter, StoredBlocksSplitPast65535Bytes) {
  // A row is a filter byte and 3 bytes a pixel: (1456 * 3 + 1) * 15 = 65535, and (21 * 3 + 1) *
  // 1024 = 65536.
  const struct {
    int width, height;
    std::vector<size_t> blocks;
  } cases[] = {{1456, 15, {65535}}, {21, 1024, {65535, 1}}, {1, 1, {4}}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> rgb(size_t(c.width) * size_t(c.height) * 3, 0x33);
    const std::vector<Chunk> chunks = write_and_split(rgb, unsigned(c.width), unsigned(c.height));
    ASSERT_EQ(chunks.size(), 3u);
    const std::vector<uint8_t>& idat = chunks[1].data;
    std::vector<size_t> lengths;
    // The step reads the length the body has just pushed, so back() is never called on an empty
    // vector.
    for (size_t at = 2; at + 4 < idat.size(); at += 5 + lengths.back())
      lengths.push_back(size_t(idat[at + 1]) | size_t(idat[at + 2]) << 8);
    EXPECT_EQ(lengths, c.blocks) << c.width << "x" << c.height;
  }
}

TEST(PngWriter, RendererRefusesAnEmptyPicture) {
  std::FILE* file = std::tmpfile();
  const uint8_t rgb[3] = {};
  EXPECT_EQ(gl_write_png(file, rgb, 0, 1), 0);
  EXPECT_EQ(gl_write_png(file, rgb, 1, -1), 0);
  EXPECT_EQ(std::ftell(file), 0) << "nothing written";
  EXPECT_EQ(gl_write_png(file, rgb, 1, 1), 1);
  // Signature 8, IHDR 12 + 13, IDAT with one stored block of 4 bytes 27, IEND 12: 72 bytes.
  EXPECT_EQ(std::ftell(file), 8 + 25 + (8 + 2 + 5 + 4 + 4 + 4) + 12);
  std::fclose(file);
}

// Bytes of 0xFF make the sums grow fastest; unreduced, the second one would pass 32 bits long
// before 100,000 bytes.
TEST(PngWriter, Adler32RunsPastTheReductionInterval) {
  std::vector<uint8_t> bytes(100000, 0xFF);
  EXPECT_EQ(shell_png_adler32(bytes.data(), bytes.size()), uint32_t(adler32(1, bytes.data(), uInt(bytes.size()))));
}

}  // namespace
