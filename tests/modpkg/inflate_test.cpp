/*
 * Checks inflate_raw from three sides: streams that zlib compressed must decode to their source,
 * streams written bit by bit must be accepted or refused by the format's rules, and damaged
 * streams that zlib still reads must decode to the same bytes. The tests go through the inflate
 * helper, which hands the decoder a buffer of the declared size and turns a refusal into an empty
 * optional. The hand-written cases are tables of StreamCase run by check_streams. Generated data
 * comes from fixed seeds, so that a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "modpkg/inflate.h"
#include "tests/modpkg/deflate_test_stream.h"
#include "tests/modpkg/zip_test_archive.h"

namespace VarnlodeV4 {
namespace {

using namespace modpkg_test;

// The decoded bytes, or nothing when the decoder refuses the stream.
std::optional<std::vector<uint8_t>> inflate(const std::vector<uint8_t>& compressed, size_t size) {
  // The buffer's length is the declared size, the decoder's only word on how much output to
  // expect. With size 0 an accepted stream gives an empty vector, which still differs from
  // nullopt.
  std::vector<uint8_t> out(size);
  if (!inflate_raw(compressed, out)) return std::nullopt;
  return out;
}

// Strings words from a short list together, so that the data has many repeats at varying
// distances, as text does.
std::vector<uint8_t> text_like(size_t size, uint32_t seed) {
  static constexpr const char* kWords[] = {"patch", "offset", "texture", "vertex", "sector", "=", "\n", " ",
                                           "0x80010000", "mips_lui_ori_u32", "feature", "[option]"};
  std::vector<uint8_t> out;
  uint32_t x = seed | 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so the word is picked from the
    // upper ones.
    const char* word = kWords[(x >> 16) % std::size(kWords)];
    out.insert(out.end(), word, word + std::char_traits<char>::length(word));
  }
  // The last word may run past the end by up to 15 bytes, since the longest has 16.
  out.resize(size);
  return out;
}

// Runs of one byte and copies from far back, up to the whole 32 KiB window.
std::vector<uint8_t> long_matches(size_t size, uint32_t seed) {
  // Up to 40000 bytes the result is plain noise; copies start beyond that. By then the output is
  // longer than 32768 bytes, so the whole window can be reached from the first copy on.
  std::vector<uint8_t> out = random_bytes(std::min<size_t>(size, 40000), seed);
  uint32_t x = seed | 1;
  while (out.size() < size) {
    x = x * 1664525u + 1013904223u;
    // Lengths run from 3 to 302, past the 258 bytes that one DEFLATE match can cover.
    const size_t length = 3 + (x >> 8) % 300;
    // The top four bits are zero in about one step of sixteen, which then adds a run in place of a
    // copy.
    if ((x >> 28) == 0) {
      out.insert(out.end(), length, uint8_t(x));
      continue;
    }
    const size_t distance = 1 + (x >> 4) % std::min<size_t>(out.size(), 32768);
    // Goes byte by byte because a copy may overlap itself: with distance 2 after "xy", a length of
    // 5 appends "xyxyx". The index moves on as the output grows.
    for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
  out.resize(size);
  return out;
}

TEST(Inflate, MatchesZlibAcrossLevelsStrategiesAndData) {
  const std::function<std::vector<uint8_t>(size_t, uint32_t)> sources[] = {random_bytes, text_like, long_matches};
  // 259 is one more than the longest match. 70000 is more than the 65535 bytes a stored block can
  // hold, so level 0 has to split it.
  const size_t sizes[] = {0, 1, 259, 70000, 300000};
  const int levels[] = {0, 1, 6, 9};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  uint32_t seed = 1;
  for (const auto& source : sources)
    for (const size_t size : sizes) {
      // Made once for each source and size, then compressed in 20 ways, four levels by five
      // strategies.
      const std::vector<uint8_t> data = source(size, seed++);
      for (const int level : levels)
        for (const int strategy : strategies) {
          SCOPED_TRACE(testing::Message() << "seed " << seed << " size " << size << " level " << level
                                          << " strategy " << strategy);
          const std::vector<uint8_t> compressed = zlib_deflate_raw(data, {level, strategy});
          EXPECT_EQ(inflate(compressed, size), data);
        }
    }
}

TEST(Inflate, MatchesZlibWithSmallWindowsAndMemory) {
  const std::vector<uint8_t> data = long_matches(200000, 7);
  // Window bits of 9, 12 and 15 limit distances to 512, 4096 and 32768 bytes. The low memory level
  // gives zlib less room to collect symbols, which makes for more and shorter blocks.
  for (const int window_bits : {9, 12, 15})
    for (const int mem_level : {1, 9}) {
      SCOPED_TRACE(testing::Message() << "window " << window_bits << " memory " << mem_level);
      EXPECT_EQ(inflate(zlib_deflate_raw(data, {9, Z_DEFAULT_STRATEGY, window_bits, mem_level}), data.size()),
                data);
    }
}

// One stream mixing stored, fixed and dynamic blocks and the empty stored
// blocks of flushes.
TEST(Inflate, DecodesStreamsThatMixBlockTypes) {
  const std::vector<uint8_t> data = text_like(120000, 3);
  z_stream z{};
  // Negative window bits ask zlib for a raw stream, without its header and checksum.
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The output pointer is set once for the whole stream, so everything has to fit here. The extra
  // room is for the flushes and changes of settings, which add bytes beyond a plain run.
  std::vector<uint8_t> compressed(deflateBound(&z, uLong(data.size())) * 2 + 1024);
  z.next_out = compressed.data();
  z.avail_out = uInt(compressed.size());
  const struct {
    int level, strategy, flush;
  } pieces[] = {{6, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH}, {0, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH},
                {1, Z_FIXED, Z_SYNC_FLUSH},           {9, Z_HUFFMAN_ONLY, Z_NO_FLUSH},
                {9, Z_RLE, Z_SYNC_FLUSH},             {6, Z_DEFAULT_STRATEGY, Z_FINISH}};
  // 120000 bytes in six pieces are 20000 each; the last piece would also take a remainder.
  const size_t piece = data.size() / std::size(pieces);
  for (size_t i = 0; i < std::size(pieces); ++i) {
    // Settings change while no new input is waiting, so bytes zlib still holds are finished under
    // the old ones and the next piece is compressed under the new ones.
    ASSERT_EQ(deflateParams(&z, pieces[i].level, pieces[i].strategy), Z_OK);
    z.next_in = const_cast<Bytef*>(data.data() + i * piece);
    z.avail_in = uInt(i + 1 == std::size(pieces) ? data.size() - i * piece : piece);
    // Z_OK is the normal answer and Z_STREAM_END the one after the last piece, so the check rules
    // out the error alone.
    ASSERT_NE(deflate(&z, pieces[i].flush), Z_STREAM_ERROR);
  }
  compressed.resize(z.total_out);
  deflateEnd(&z);
  EXPECT_EQ(inflate(compressed, data.size()), data);
}

TEST(Inflate, RefusesEveryTruncationAndEveryWrongSize) {
  const std::vector<uint8_t> data = text_like(5000, 11);
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    std::vector<uint8_t> compressed = zlib_deflate_raw(data, {6, strategy});
    // Runs from no bytes to all but the last, which holds at least one bit of the final
    // end-of-block code.
    for (size_t cut = 0; cut < compressed.size(); ++cut) {
      const std::vector<uint8_t> prefix(compressed.begin(), compressed.begin() + ptrdiff_t(cut));
      EXPECT_FALSE(inflate(prefix, data.size())) << "cut to " << cut;
    }
    // The declared size is exact: one byte less leaves output without room, one more leaves the
    // buffer unfilled.
    EXPECT_FALSE(inflate(compressed, data.size() - 1));
    EXPECT_FALSE(inflate(compressed, data.size() + 1));
    compressed.insert(compressed.end(), {0xFF, 0x00, 0x12});
    EXPECT_EQ(inflate(compressed, data.size()), data) << "bytes after the final block are ignored";
  }
}

TEST(Inflate, DecodesEmptyStreamsButNotEmptyInput) {
  // A declared size of zero does not excuse a missing block: even empty output needs a final one.
  EXPECT_FALSE(inflate({}, 0));
  // Read from the low bit: final block, type 1, then the seven zero bits of the fixed end code,
  // ten bits in all.
  EXPECT_EQ(inflate({0x03, 0x00}, 0), std::vector<uint8_t>{});
  // A final stored block of length 0, whose complement is 0xFFFF. The next input lacks the last
  // byte of that complement.
  EXPECT_EQ(inflate({0x01, 0x00, 0x00, 0xFF, 0xFF}, 0), std::vector<uint8_t>{});
  EXPECT_FALSE(inflate({0x01, 0x00, 0x00, 0xFF}, 0));
}

// One hand-written stream. The size is what the decoder is told, which some cases set apart from
// what the stream yields.
struct StreamCase {
  const char* what;
  std::function<void(DeflateWriter&)> write;
  size_t size;
  std::optional<std::vector<uint8_t>> expected;  // nothing: refused
};

void check_streams(const std::vector<StreamCase>& cases) {
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new writer for each case, so that no bits carry over into the next.
    DeflateWriter out;
    c.write(out);
    EXPECT_EQ(inflate(out.finish(), c.size), c.expected);
  }
}

const std::vector<uint8_t> kAbc = {'a', 'b', 'c'};

TEST(Inflate, StoredAndFixedBlockRules) {
  // Turns a symbol list into a writer of one final fixed block and adds the end code itself. The
  // list is captured by value because the writer runs after this call has returned.
  const auto fixed = [](std::vector<unsigned> symbols) {
    return [symbols](DeflateWriter& out) {
      out.block_header(true, 1);
      for (const unsigned s : symbols) {
        // Values of 1000 and up are distance symbols, 2000 and up extra bits.
        if (s >= 2000) {
          out.bits(s - 2000, 1);
        } else if (s >= 1000) {
          out.fixed_distance(s - 1000);
        } else {
          out.fixed_literal_length(s);
        }
      }
      out.fixed_literal_length(256);
    };
  };
  // The literal 'a' followed by length symbol 257 (3 bytes) and distance symbol 0 (1 byte back)
  // gives these four bytes.
  const std::vector<uint8_t> aaaa(4, 'a');
  // NLEN must be the complement of LEN: 3 goes with 0xFFFC. Symbol 284 starts at 227 and its five
  // set extra bits add 31, which makes 258; with the literal before it that is 259 bytes.
  check_streams({
      {"block type 3", [](DeflateWriter& out) { out.block_header(true, 3); }, 0, std::nullopt},
      {"stored", [](DeflateWriter& out) { out.stored_block(true, 3, 0xFFFC, kAbc); }, 3, kAbc},
      {"stored LEN and NLEN disagree", [](DeflateWriter& out) { out.stored_block(true, 3, 0xFFFD, kAbc); }, 3,
       std::nullopt},
      {"stored past the declared size", [](DeflateWriter& out) { out.stored_block(true, 3, 0xFFFC, kAbc); }, 2,
       std::nullopt},
      {"stored past the input", [](DeflateWriter& out) { out.stored_block(true, 4, 0xFFFB, kAbc); }, 4,
       std::nullopt},
      {"stored then fixed",
       [](DeflateWriter& out) {
         // The first block is not marked final, so decoding has to go on into the fixed block,
         // which adds the 'c'.
         out.stored_block(false, 2, 0xFFFD, {'a', 'b'});
         out.block_header(true, 1);
         out.fixed_literal_length('c');
         out.fixed_literal_length(256);
       },
       3, kAbc},
      {"match of distance 1", fixed({'a', 257, 1000}), 4, aaaa},
      {"distance before the output", fixed({'a', 257, 1001}), 4, std::nullopt},
      {"match past the declared size", fixed({'a', 257, 1000}), 3, std::nullopt},
      {"literal past the declared size", fixed({'a', 'b', 'c'}), 2, std::nullopt},
      {"fewer bytes than declared", fixed({'a', 'b', 'c'}), 4, std::nullopt},
      {"length symbol 286", fixed({'a', 286, 1000}), 4, std::nullopt},
      {"length symbol 287", fixed({'a', 287, 1000}), 4, std::nullopt},
      {"distance symbol 30", fixed({'a', 257, 1030}), 4, std::nullopt},
      {"distance symbol 31", fixed({'a', 257, 1031}), 4, std::nullopt},
      {"length 258 from symbol 284", fixed({'a', 284, 2001, 2001, 2001, 2001, 2001, 1000}), 259,
       std::vector<uint8_t>(259, 'a')},
  });
}

std::vector<uint8_t> lengths_with(size_t count, std::vector<std::pair<unsigned, uint8_t>> set) {
  // Length 0 means that a symbol has no code. The symbols in the set must be below count.
  std::vector<uint8_t> lengths(count, 0);
  for (const auto& [symbol, length] : set) lengths[symbol] = length;
  return lengths;
}

// A dynamic block with the given code lengths, then the body's symbols;
// values of 1000 and up are distance symbols.
std::function<void(DeflateWriter&)> dynamic(std::vector<uint8_t> literal_lengths,
                                            std::vector<uint8_t> distance_lengths, std::vector<unsigned> body) {
  // Unlike fixed above, this adds no end code: a body that should end its block lists 256 itself.
  return [=](DeflateWriter& out) {
    const DynamicCodes codes = write_dynamic_header(out, true, literal_lengths, distance_lengths);
    for (const unsigned s : body) {
      if (s >= 1000) {
        codes.distance_symbol(out, s - 1000);
      } else {
        codes.literal_length_symbol(out, s);
      }
    }
  };
}

TEST(Inflate, DynamicCodeRules) {
  // 'a', end of block, length 3 and 285 at 2 bits; distances 0 and 29 at 1.
  const auto literals = [](size_t count) { return lengths_with(count, {{'a', 2}, {256, 2}, {257, 2}, {285, 2}}); };
  // Symbol 29 is the last distance, so count must be at least 30; a higher count adds lengths of
  // zero.
  const auto distances = [](size_t count) { return lengths_with(count, {{0, 1}, {29, 1}}); };
  const std::vector<uint8_t> aaaa(4, 'a');
  // 'a' is 0, the end code 10 and 'b' 110000000000000: the rest is free.
  const std::vector<uint8_t> long_code = lengths_with(257, {{'a', 1}, {256, 2}, {'b', 15}});
  // DEFLATE allows 286 literal/length and 30 distance lengths. The cases above those limits add
  // unused symbols alone, so the count itself is what gets refused. Three codes of one bit are
  // over-subscribed, as one bit has two patterns.
  check_streams({
      {"286 literal/length and 30 distance codes", dynamic(literals(286), distances(30), {'a', 257, 1000, 256}), 4,
       aaaa},
      {"287 literal/length codes", dynamic(literals(287), distances(30), {'a', 257, 1000, 256}), 4, std::nullopt},
      {"288 literal/length codes", dynamic(literals(288), distances(30), {'a', 257, 1000, 256}), 4, std::nullopt},
      {"31 distance codes", dynamic(literals(286), distances(31), {'a', 257, 1000, 256}), 4, std::nullopt},
      {"32 distance codes", dynamic(literals(286), distances(32), {'a', 257, 1000, 256}), 4, std::nullopt},
      {"incomplete codes", dynamic(lengths_with(257, {{'a', 2}, {256, 2}}), {1}, {'a', 'a', 256}), 2,
       std::vector<uint8_t>(2, 'a')},
      {"pattern of no symbol",
       [](DeflateWriter& out) {
         // 'a' takes 00 and the end code 01, so the pattern 11 written next belongs to no symbol.
         dynamic(lengths_with(257, {{'a', 2}, {256, 2}}), {1}, {'a'})(out);
         out.code(3, 2);
       },
       2, std::nullopt},
      {"code of 15 bits", dynamic(long_code, {1}, {'b', 'a', 256}), 2, std::vector<uint8_t>{'b', 'a'}},
      {"pattern of no symbol behind a 15-bit prefix",
       [long_code](DeflateWriter& out) {
         dynamic(long_code, {1}, {})(out);
         // One more than the code of 'b': they differ in the fifteenth bit alone, so the decoder
         // has to look at the full length before it refuses.
         out.code(0b110000000000001, 15);
       },
       1, std::nullopt},
      {"over-subscribed literal/length code", dynamic(lengths_with(257, {{'a', 1}, {'b', 1}, {256, 1}}), {1}, {256}),
       0, std::nullopt},
      {"all-zero literal/length code", dynamic(lengths_with(257, {}), {1}, {}), 0, std::nullopt},
      // No distance code at all: a block of literals only, as zlib reads it.
      {"all-zero distance code", dynamic(lengths_with(257, {{'a', 1}, {256, 1}}), {0}, {'a', 256}), 1,
       std::vector<uint8_t>{'a'}},
      {"match with an all-zero distance code",
       dynamic(lengths_with(258, {{'a', 1}, {256, 2}, {257, 2}}), {0}, {'a', 257, 256}), 4, std::nullopt},
      {"over-subscribed distance code", dynamic(lengths_with(257, {{'a', 1}, {256, 1}}), {1, 1, 1}, {'a', 256}),
       1, std::nullopt},
  });
}

TEST(Inflate, CodeLengthCodeRules) {
  // These lengths fill the code exactly: sixteen of 5 bits take a half, two of 3 bits a quarter,
  // and one of 2 bits the last quarter.
  std::vector<uint8_t> usual(19, 5);
  usual[16] = usual[17] = 3;
  usual[18] = 2;
  // Header of 257 literal/length lengths and the given distance lengths, then
  // body codes given as (code, length).
  const auto write = [](const std::vector<uint8_t>& code_length_lengths, unsigned distance_count,
                        std::vector<CodeLengthStep> steps, std::vector<std::pair<uint32_t, unsigned>> body) {
    return [=](DeflateWriter& out) {
      write_dynamic_header(out, true, 257, distance_count, code_length_lengths, steps);
      for (const auto& [code, length] : body) out.code(code, length);
    };
  };
  // 255 zeros through two steps of 18, then 255 and 256 at the given length.
  const auto literals_255_256 = [](unsigned length, std::vector<CodeLengthStep> rest) {
    // Step 18 stands for 11 zeros plus its extra value: 138 and 117 make the 255.
    std::vector<CodeLengthStep> steps = {{18, 127}, {18, 106}, {length, 0}, {length, 0}};
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
  };
  const std::vector<uint8_t> byte_ff = {0xFF};
  std::vector<uint8_t> incomplete(19, 0);
  // Three codes of 2 bits use three of four patterns, and one stays free.
  incomplete[0] = incomplete[1] = incomplete[18] = 2;
  // Step 16 with extra 0 repeats the last length three times. After the 257 literal lengths, that
  // fills three distance lengths exactly but runs one past two. Two zero steps of 138 make 276,
  // more than the 258 lengths declared.
  check_streams({
      {"repeat reaching into the distance lengths", write(usual, 3, literals_255_256(2, {{16, 0}}), {{0, 2}, {1, 2}}),
       1, byte_ff},
      {"repeat past the last length", write(usual, 2, literals_255_256(2, {{16, 0}}), {{0, 2}, {1, 2}}), 1,
       std::nullopt},
      {"zeros past the last length", write(usual, 1, {{18, 127}, {18, 127}}, {}), 0, std::nullopt},
      {"repeat with no earlier length", write(usual, 1, {{16, 0}}, {}), 0, std::nullopt},
      {"incomplete code-length code", write(incomplete, 1, literals_255_256(1, {{1, 0}}), {{0, 1}, {1, 1}}), 1,
       byte_ff},
      {"all-zero code-length code", write(std::vector<uint8_t>(19, 0), 1, {}, {}), 0, std::nullopt},
      {"over-subscribed code-length code", write(std::vector<uint8_t>(19, 1), 1, {}, {}), 0, std::nullopt},
  });
}

// Raw DEFLATE carries no checksum, so a damaged stream may still decode, just to other bytes. That
// makes zlib's answer the one to compare with.
TEST(Inflate, AgreesWithZlibOnDamagedStreams) {
  const std::vector<uint8_t> data = text_like(3000, 5);
  uint32_t x = 12345;
  size_t zlib_accepted = 0;
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
    const std::vector<uint8_t> clean = zlib_deflate_raw(data, {9, strategy});
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> damaged = clean;
      const int flips = 1 + round % 3;
      for (int i = 0; i < flips; ++i) {
        // The generator runs on through rounds and strategies, so the damage differs as the test
        // goes along. The top three bits choose the bit to flip, lower ones the byte.
        x = x * 1664525u + 1013904223u;
        damaged[(x >> 8) % damaged.size()] ^= uint8_t(1u << (x >> 29));
      }
      const auto ours = inflate(damaged, data.size());
      std::vector<uint8_t> theirs;
      // zlib refuses incomplete codes that we accept; what it accepts, we
      // decode the same.
      if (zlib_inflate_raw(damaged, data.size(), &theirs)) {
        ++zlib_accepted;
        EXPECT_EQ(ours, theirs) << "round " << round;
      }
    }
  }
  // Without one accepted stream the comparison above would never have run, and the test would pass
  // without checking anything.
  EXPECT_GT(zlib_accepted, 0u);
}

}  // namespace
}  // namespace VarnlodeV4
