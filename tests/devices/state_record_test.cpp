// The shared state-record serializer on a record of every field kind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/core.h"

namespace {

// A small record with known bytes is measured, written and loaded through one field list, which
// size, save and load share. The writing tests compare exact bytes and look for writes past the
// given capacity. The loading tests check that a whole record is applied and that a refused one
// leaves the live record untouched, even when the refusal comes from the caller's validation after
// reading.
enum class Kind : uint8_t { plain = 1, packed = 7 };

// The record holds the fields without the struct's padding: 1 + 2 + 12 + 4 bytes, then the
// payload. The payload is a borrowed pointer, so its bytes must outlive the Toy.
struct Toy {
  Kind kind;
  int16_t delta;
  uint32_t words[3];
  uint32_t length;
  const uint8_t* payload;
};

// The order here is the byte order of the record, and && stops at the first field that fails. The
// length has to come before the block, since a load needs it to know how many bytes the block
// takes.
constexpr auto kToyFields = [](auto& t, auto& v) {
  return v(t.kind) && v(t.delta) && v(t.words) && v(t.length) && v.block(t.payload, t.length);
};

const uint8_t kPayload[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
constexpr Toy kSample{Kind::packed, -2, {0x11223344, 0, 0xFFFFFFFF}, 5, kPayload};
// Kind is at offset 0, delta at 1 (-2 is FE FF), the words at 3, the length at 15 and the payload
// at 19, 24 bytes in all.
const std::vector<uint8_t> kSampleBytes = {0x07, 0xFE, 0xFF, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0x05, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

std::vector<uint8_t> written(const Toy& t) {
  std::vector<uint8_t> out(state_record::size(t, kToyFields));
  EXPECT_TRUE(state_record::save(t, kToyFields, out.data(), out.size()));
  return out;
}

// Payloads are compared by address, so a live record repointed at other bytes counts as changed.
// Comparing field by field keeps padding out of the result.
bool same(const Toy& a, const Toy& b) {
  return a.kind == b.kind && a.delta == b.delta && std::memcmp(a.words, b.words, sizeof a.words) == 0 &&
         a.length == b.length && a.payload == b.payload;
}

TEST(StateRecord, MeasuresWithoutABufferAndWritesLittleEndian) {
  EXPECT_EQ(state_record::size(kSample, kToyFields), kSampleBytes.size());
  EXPECT_EQ(written(kSample), kSampleBytes);
  EXPECT_FALSE(state_record::save(kSample, kToyFields, nullptr, 64));
}

TEST(StateRecord, WriterStopsWhereTheNextFieldDoesNotFit) {
  for (size_t capacity = 0; capacity < kSampleBytes.size(); ++capacity) {
    // The buffer is full size even when the stated capacity is smaller, so an overrun lands on
    // 0xCC filler, a value the sample does not contain.
    std::vector<uint8_t> out(kSampleBytes.size(), 0xCC);
    EXPECT_FALSE(state_record::save(kSample, kToyFields, out.data(), capacity)) << capacity;
    for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << capacity << " wrote past at " << i;
  }
}

TEST(StateRecord, LoadAppliesAWholeRecordWithItsBlockInPlace) {
  Toy live{Kind::plain, 0, {}, 0, nullptr};
  ASSERT_TRUE(state_record::load(live, kToyFields, kSampleBytes.data(), kSampleBytes.size()));
  EXPECT_EQ(live.kind, Kind::packed);
  EXPECT_EQ(live.delta, -2);
  EXPECT_EQ(live.words[2], 0xFFFFFFFFu);
  EXPECT_EQ(live.payload, kSampleBytes.data() + 19) << "a block points into the input";
  EXPECT_EQ(written(live), kSampleBytes);
}

// Cut anywhere, one byte too many, a block longer than the input, a null
// input, or a copy its validation refuses: each is refused whole.
TEST(StateRecord, RefusedRecordsLeaveTheLiveRecordAlone) {
  struct Case {
    const char* name;
    size_t size;
    uint32_t length;
    bool valid;
    bool null_input;
  };
  std::vector<Case> cases;
  for (size_t cut = 0; cut < kSampleBytes.size(); ++cut) cases.push_back({"cut", cut, 5, true, false});
  cases.push_back({"tail", kSampleBytes.size() + 1, 5, true, false});
  cases.push_back({"block past the end", kSampleBytes.size(), 6, true, false});
  // In 32 bits 19 + 0xFFFFFFFF wraps to 18, which would seem to fit in 24 bytes.
  cases.push_back({"block length at the limit", kSampleBytes.size(), 0xFFFFFFFF, true, false});
  cases.push_back({"refused by validation", kSampleBytes.size(), 5, false, false});
  cases.push_back({"null input", kSampleBytes.size(), 5, true, true});
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = kSampleBytes;
    // One spare byte backs the "tail" case, which passes a size of 25.
    bytes.resize(kSampleBytes.size() + 1, 0);
    std::memcpy(bytes.data() + 15, &c.length, 4);
    const Toy before{Kind::plain, 9, {1, 2, 3}, 0, nullptr};
    Toy live = before;
    bool saw_whole_copy = false;
    auto valid = [&](const Toy& copy) {
      // The last payload byte is reachable only if the block was read before validation ran.
      saw_whole_copy = copy.payload != nullptr && copy.payload[4] == 0xA5;
      return c.valid;
    };
    EXPECT_FALSE(state_record::load(live, kToyFields, c.null_input ? nullptr : bytes.data(), c.size, valid))
        << c.name << " " << c.size;
    EXPECT_TRUE(same(live, before)) << c.name << " " << c.size;
    if (!c.valid) {
      EXPECT_TRUE(saw_whole_copy) << "validation runs on the fully read copy";
    }
  }
}

}  // namespace
