// A device's save record added through its entry alone: the writer writes
// it, the reader checks and loads it, the self-check digests it, and a state
// that cuts it short is refused with nothing changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/devices/device_table.h"
#include "savestate/selfcheck_digest.h"
#include "tests/savestate/state_fixture.h"

namespace state_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A chime beside the MDEC: four words of state, the first never all ones.
constexpr auto kChimeSection = SaveStateSectionId(kSectionCdAudio + 1);
struct Chime {
  uint32_t words[4];
};
Chime chime;

constexpr DeviceSection kChimeRecord = {
    .id = kChimeSection,
    .size = [] { return uint32_t(sizeof chime.words); },
    .save = [](uint8_t* out) { std::memcpy(out, chime.words, sizeof chime.words); },
    .load =
        [](const uint8_t* in, uint32_t size) {
          if (size != sizeof chime.words) return false;
          std::memcpy(chime.words, in, size);
          return true;
        },
    .payload_allowed = [](const uint8_t* in, uint32_t) { return !(in[0] == 0xFF && in[1] == 0xFF); },
    .digest_name = "chime",
};

class RecordTable : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    mdec = device_table[kSlotMdec];
    ASSERT_EQ(mdec.sections.size(), 1u);
    sections[0] = mdec.sections[0];
    sections[1] = kChimeRecord;
    DeviceEntry with_chime = mdec;
    with_chime.sections = sections;
    device_table_register(kSlotMdec, with_chime);
    chime = {{0x11111111, 0x22222222, 0x33333333, 0x44444444}};
  }
  void TearDown() override {
    device_table_register(kSlotMdec, mdec);
    StateTest::TearDown();
  }

  DeviceEntry mdec{};
  DeviceSection sections[2];
};

TEST_F(RecordTable, ItsRecordIsWrittenAfterTheOthersAndCounted) {
  const Parsed p = parse(raw_state());
  ASSERT_FALSE(p.pieces.empty());
  EXPECT_EQ(p.header.section_count, 20u);
  const Piece& last = p.pieces.back();
  EXPECT_EQ(last.id, uint32_t(kChimeSection));
  EXPECT_EQ(last.encoding, 0u);
  ASSERT_EQ(last.payload.size(), sizeof chime.words);
  EXPECT_EQ(std::memcmp(last.payload.data(), chime.words, sizeof chime.words), 0);
}

TEST_F(RecordTable, ItsRecordLoadsBack) {
  const Bytes state = raw_state();
  const Chime saved = chime;
  chime = {};
  testing::internal::CaptureStderr();
  ASSERT_EQ(savestate_load_from_memory(state.data(), state.size(), kBios, kGame, &ctx), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::memcmp(chime.words, saved.words, sizeof chime.words), 0);
}

TEST_F(RecordTable, TheSelfCheckComparesItsDigestUnderItsName) {
  SelfCheckDigests before{}, after{};
  savestate_selfcheck_digest(&ctx, &before);
  ASSERT_EQ(before.named_count, 1u);
  EXPECT_STREQ(before.named[0].name, "chime");
  EXPECT_EQ(before.named[0].crc, psx_crc32(reinterpret_cast<const uint8_t*>(chime.words), sizeof chime.words));
  chime.words[2] ^= 1;
  savestate_selfcheck_digest(&ctx, &after);
  char parts[128];
  EXPECT_EQ(savestate_selfcheck_compare(before, after, parts, sizeof parts), 1);
  EXPECT_STREQ(parts, "chime");
}

// Cut short, grown, or holding a value its entry refuses: the reader
// refuses the state before it applies any section.
TEST_F(RecordTable, AStateItsEntryRefusesChangesNothing) {
  const Parsed good = parse(raw_state());
  struct Case {
    const char* name;
    void (*spoil)(Bytes& payload);
  };
  const Case cases[] = {
      {"cut short", [](Bytes& payload) { payload.pop_back(); }},
      {"grown", [](Bytes& payload) { payload.push_back(0); }},
      {"refused value", [](Bytes& payload) { payload[0] = payload[1] = 0xFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed spoiled = good;
    c.spoil(spoiled.pieces.back().payload);
    const Bytes state = build(spoiled);
    make_machine_busy(5);
    chime = {{7, 7, 7, 7}};
    const Bytes before = fingerprint();
    EXPECT_EQ(savestate_load(state.data(), state.size(), kBios, kGame, &ctx), StateLoad::rejected);
    EXPECT_EQ(fingerprint(), before);
    EXPECT_EQ(chime.words[0], 7u);
  }
}

// A state that lacks it is read as one written before the record existed.
TEST_F(RecordTable, AStateWithoutItLoads) {
  Parsed p = parse(raw_state());
  p.pieces.pop_back();
  const Bytes state = build(p);
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_load_from_memory(state.data(), state.size(), kBios, kGame, &ctx), 1);
  testing::internal::GetCapturedStderr();
}

// The root counters and video memory read back, one section each, as a
// state holds them.
TEST_F(RecordTable, OneRecordIsPutAsTheWriterPutsIt) {
  Parsed whole = parse(raw_state());
  SaveStateStream stream;
  stream.raw_only = true;
  ASSERT_EQ(savestate_put_timers(&stream), 1);
  ASSERT_EQ(savestate_put_vram_readback(&stream), 1);
  Bytes bytes(kStateHeaderBytes);
  bytes.insert(bytes.end(), stream.data, stream.data + stream.used);
  std::free(stream.data);
  SaveStateHeader header{};
  header.section_count = 2;
  std::memcpy(bytes.data(), &header, sizeof header);
  const Parsed pieces = parse(bytes);
  ASSERT_EQ(pieces.pieces.size(), 2u);
  EXPECT_EQ(pieces.pieces[0].id, uint32_t(kSectionRootCounters));
  EXPECT_EQ(pieces.pieces[0].payload, find(whole, kSectionRootCounters)->payload);
  EXPECT_EQ(pieces.pieces[1].id, uint32_t(kSectionVram));
  EXPECT_EQ(pieces.pieces[1].payload, find(whole, kSectionVram)->payload);
}

}  // namespace
}  // namespace state_test
