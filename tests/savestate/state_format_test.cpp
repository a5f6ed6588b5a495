// The state format: what the writer produces and what the reader accepts,
// loads and refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/savestate/state_fixture.h"

namespace state_test {
namespace {

using Bytes = std::vector<uint8_t>;

class StateFormat : public StateTest {};

TEST_F(StateFormat, ARawStateLoadsBackTheWholeMachine) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    make_machine_busy(3);
    const Bytes before = fingerprint();
    const Bytes state = compressed ? compressed_state() : raw_state();
    const GuestContext saved = ctx;
    // A different seed overwrites the machine, and the check after it proves that the fingerprint
    // changed. Without that, a load that did nothing would pass.
    make_machine_busy(9);
    ASSERT_NE(fingerprint(), before);
    testing::internal::CaptureStderr();
    ASSERT_EQ(savestate_load_from_memory(state.data(), state.size(), kBios, kGame, &ctx), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 is a prefix test. The rest of the line holds measured
    // times and cannot be compared.
    EXPECT_EQ(err.rfind("savestate: load_timing read=0.0 inflate=", 0), 0u) << err;
    EXPECT_EQ(fingerprint(), before);
    // The fingerprint comes from the state writer itself, so a register the writer left out would
    // go unnoticed there. Comparing with the copied context closes that gap for the general
    // registers and pc.
    EXPECT_EQ(std::memcmp(ctx.gpr, saved.gpr, sizeof ctx.gpr), 0);
    EXPECT_EQ(ctx.pc, saved.pc);
  }
}

TEST_F(StateFormat, SectionsComeInTheirOrderAndEncodings) {
  const Parsed raw = parse(raw_state());
  const Parsed packed = parse(compressed_state());
  // The ids do not simply rise: 14 comes after 16, and 21 before 20. There is no 17 or 19, which
  // makes 19 sections.
  const std::vector<uint32_t> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20};
  for (const Parsed* p : {&raw, &packed}) {
    EXPECT_EQ(p->header.magic, kStateMagic);
    EXPECT_EQ(p->header.version, 9u);
    EXPECT_EQ(p->header.bios, kBios);
    EXPECT_EQ(p->header.entry, kGame);
    EXPECT_EQ(p->header.abi_tag, 0x2001Eu);
    EXPECT_EQ(p->header.codegen_ver, 18u);
    EXPECT_EQ(p->header.section_count, 19u);
    std::vector<uint32_t> ids;
    for (const Piece& piece : p->pieces) ids.push_back(piece.id);
    EXPECT_EQ(ids, order);
  }
  for (const Piece& piece : raw.pieces) EXPECT_EQ(piece.encoding, 0u) << piece.id;
  for (const Piece& piece : packed.pieces) {
    // In a compressed state sections 2, 8 and 10 must be zlib, and the six ids in the next list
    // must stay plain. The other ten may be either, so a reader has to go by the encoding field
    // and not by the id.
    const bool want_zlib = piece.id == 2 || piece.id == 8 || piece.id == 10;
    const bool never = piece.id == 4 || piece.id == 5 || piece.id == 6 || piece.id == 12 || piece.id == 18 ||
                       piece.id == 20;
    if (want_zlib) {
      EXPECT_EQ(piece.encoding, 1u) << piece.id;
    }
    if (never) {
      EXPECT_EQ(piece.encoding, 0u) << piece.id;
    }
  }
}

TEST_F(StateFormat, LzcrIsRecomputedFromLzcs) {
  // The expected value counts the leading bits equal to the sign bit: 0x00F00000 starts with 8
  // zeros and 0xFFF00000 with 12 ones, while 0 and 0xFFFFFFFF both give 32.
  const struct {
    uint32_t lzcs, lzcr;
  } cases[] = {{0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1}, {0x00F00000, 8}, {0xFFF00000, 12}};
  for (const auto& c : cases) {
    ctx.gte_data[30] = c.lzcs;
    // A wrong value is planted in register 31, so the check fails if the writer copies the
    // register instead of working it out from register 30.
    ctx.gte_data[31] = 0xDEAD;
    Parsed p = parse(raw_state());
    uint32_t lzcr;
    // In section 1 the GTE data registers begin at byte 268 with four bytes each, so register 31
    // lies at 268 + 124 = 392. Moving a field in front of them changes this offset.
    std::memcpy(&lzcr, &find(p, 1)->payload[(268 + 31 * 4)], 4);
    EXPECT_EQ(lzcr, c.lzcr) << std::hex << c.lzcs;
  }
}

TEST_F(StateFormat, HeaderProblemsAreNamedInOrder) {
  const Bytes good = raw_state();
  // Applies a change to the header of a fresh copy, so the cases do not build on each other and
  // the sections behind the header stay as they were.
  auto with = [&](auto change) {
    Bytes b(good);
    SaveStateHeader h;
    std::memcpy(&h, b.data(), sizeof h);
    change(h);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
  };
  char want_hash[64];
  // The wanted hash belongs to the build, so this text is put together at run time while the other
  // expected messages are fixed.
  std::snprintf(want_hash, sizeof want_hash, "codegen_hash=00000001(want %08X)", savestate_codegen_hash());
  const struct {
    const char* name;
    Bytes bytes;
    std::string problem;
  } cases[] = {
      {"35 bytes", Bytes(good.begin(), good.begin() + 35), "missing_or_truncated"},
      {"magic and version", with([](SaveStateHeader& h) { h.magic = 1, h.version = 3; }),
       "magic=00000001(want 50535842),version=3(want 7..9)"},
      {"magic and profile", with([](SaveStateHeader& h) { h.magic = 1, h.profile ^= 4, h.bios = 0; }),
       "magic=00000001(want 50535842),enhancement_memory_layout_or_execution_profile"},
      {"bios and game", with([](SaveStateHeader& h) { h.bios = 7, h.entry = 8; }),
       "bios=00000007(want 1234ABCD),entry=00000008(want 00C0FFEE)"},
      {"generated code", with([](SaveStateHeader& h) { h.codegen_hash = 1; }), want_hash},
      {"abi and codegen version", with([](SaveStateHeader& h) { h.abi_tag = 5, h.codegen_ver = 17; }),
       "abi_tag=5(want 131102),codegen_ver=17(want 18)"},
  };
  // Problems are joined by commas in a fixed order. The "magic and profile" case also sets the
  // BIOS to 0, yet its expected text stops at the profile. The ABI tag is printed in decimal:
  // 0x2001E reads as 131102.
  for (const auto& c : cases) {
    char problem[256];
    EXPECT_EQ(savestate_check_header(c.bytes.data(), c.bytes.size(), kBios, kGame, problem, sizeof problem), 0)
        << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
  // The buffer starts with old text to show that a successful check empties it.
  char problem[256] = "stale";
  EXPECT_EQ(savestate_check_header(good.data(), good.size(), kBios, kGame, problem, sizeof problem), 1);
  EXPECT_STREQ(problem, "");
  // The check reads no further than the 36 header bytes, so the missing sections do not matter
  // here, and it accepts a null buffer of size 0 when the caller wants no text.
  EXPECT_EQ(savestate_check_header(good.data(), 36, kBios, kGame, nullptr, 0), 1);
}

TEST_F(StateFormat, SizeLimitsOfTheWholeFile) {
  Bytes big(kStateMostBytes + 1, 0);
  const Bytes good = raw_state();
  // Only the header is filled in and the rest stays zero, which is enough because the header check
  // does not look at the sections. The limit itself is still accepted; one byte more is
  // "too_large".
  std::memcpy(big.data(), good.data(), 36);
  char problem[64];
  EXPECT_EQ(savestate_check_header(big.data(), big.size(), kBios, kGame, problem, sizeof problem), 0);
  EXPECT_STREQ(problem, "too_large");
  EXPECT_EQ(savestate_check_header(big.data(), big.size() - 1, kBios, kGame, problem, sizeof problem), 1);
  // Exactly 36 bytes passes the header and fails the framing, quietly.
  const Bytes before = fingerprint();
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_load_from_memory(good.data(), 36, kBios, kGame, &ctx), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fingerprint(), before);
}

TEST_F(StateFormat, AStateOfTheOtherRamSizeNamesBoth) {
  const Bytes two = raw_state();
  // Choosing the size and applying it are separate calls, and both are made again at the end to go
  // back to 2 MiB. The checks between them are EXPECTs, so a failure does not skip that step,
  // which later tests depend on.
  psx_mem_set_8mb_ram(1);
  psx_mem_apply_ram_size();
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_load_from_memory(two.data(), two.size(), kBios, kGame, &ctx), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "boot_state: reject — main_ram=2MiB(want 8MiB)\n");
  psx_mem_use_2mb_ram();
  psx_mem_apply_ram_size();
}

// A damaged state changes nothing and says only what the reader's rules say.
struct Damage {
  const char* name;
  // Changes the parsed pieces in place. build() afterwards writes the section count and the
  // lengths to match, so a case that adds, drops or resizes a section still gives consistent
  // framing.
  void (*apply)(Parsed& p);
  const char* message;  // the whole of standard error
};

// Overwrites the first four payload bytes, which must exist. In a zlib section they are the stored
// length of the unpacked data, in a plain one the first value of the record.
void put_u32(Piece* piece, uint32_t value) { std::memcpy(piece->payload.data(), &value, 4); }

// Only header problems print a message. Faults in the sections are refused in silence, hence the
// empty strings. The cases start from a compressed state, so those that need plain bytes set
// encoding 0 themselves.
const Damage kDamages[] = {
    {"two sections 18", [](Parsed& p) { p.pieces.push_back(*find(p, 18)); }, ""},
    {"section 18 = 2", [](Parsed& p) { put_u32(find(p, 18), 2); }, ""},
    {"section 18 = 0x100", [](Parsed& p) { put_u32(find(p, 18), 0x100); }, ""},
    {"version 9 without 18", [](Parsed& p) { std::erase_if(p.pieces, [](const Piece& s) { return s.id == 18; }); },
     ""},
    {"no RAM", [](Parsed& p) { std::erase_if(p.pieces, [](const Piece& s) { return s.id == 2; }); }, ""},
    {"zlib stored length 0",
     [](Parsed& p) {
       Piece* s = find(p, 3);
       s->encoding = 1;
       s->payload.assign(8, 0);
     },
     ""},
    {"zlib stored length wrong",
     [](Parsed& p) {
       Piece* s = find(p, 2);
       // The stored length exists only in a zlib section, so the case checks the encoding first. A
       // failing ASSERT leaves just this lambda, and the test goes on with the state undamaged.
       ASSERT_EQ(s->encoding, 1u);
       uint32_t stored;
       std::memcpy(&stored, s->payload.data(), 4);
       // The stream stays whole but unpacks to four bytes more than the length now stored in front
       // of it.
       put_u32(s, stored - 4);
     },
     ""},
    {"zlib stream too short for its length",
     [](Parsed& p) {
       Piece* s = find(p, 2);
       // Drops the second half of the section while the stored length at its front still promises
       // the whole RAM.
       s->payload.resize(s->payload.size() / 2);
     },
     ""},
    {"zlib claims 64 MiB of RAM",
     [](Parsed& p) {
       Piece* s = find(p, 2);
       // 64 << 20 is 67,108,864 bytes, far above the machine's RAM, so the claimed length has to
       // be refused even though the stream itself is intact.
       put_u32(s, 64u << 20);
     },
     ""},
    {"zlib section under 4 bytes",
     [](Parsed& p) {
       Piece* s = find(p, 4);
       // Section 4 is normally plain. Marked as zlib with three bytes, it is too short even for
       // the stored length.
       s->encoding = 1;
       s->payload.resize(3);
     },
     ""},
    {"unknown encoding", [](Parsed& p) { find(p, 5)->encoding = 2; }, ""},
    {"too many code-dirty words",
     [](Parsed& p) { find(p, 14)->payload.resize(4 * (psx_mem_code_dirty_word_count() + 1)); }, ""},
    {"code-dirty not whole words", [](Parsed& p) { find(p, 14)->payload.resize(6); }, ""},
    {"CPU of 520 bytes",
     [](Parsed& p) {
       // Encoding 0 is set so that the 520 bytes count as the record itself and are refused for
       // their size, not for failing to unpack.
       find(p, 1)->encoding = 0;
       find(p, 1)->payload.assign(520, 0);
     },
     ""},
    {"root counters of 47 bytes", [](Parsed& p) { find(p, 5)->payload.resize(47); }, ""},
    {"interrupts of 10 bytes", [](Parsed& p) { find(p, 4)->payload.resize(10); }, ""},
    {"scoreboard cursor 32", [](Parsed& p) { find(p, 20)->payload[41] = 32; }, ""},
    {"last-load register 33", [](Parsed& p) { find(p, 20)->payload[42] = 33; }, ""},
    {"pending-load register 200", [](Parsed& p) { find(p, 20)->payload[43] = 200; }, ""},
    {"CD audio count past its bytes", [](Parsed& p) { put_u32(find(p, 21), 5); }, ""},
    {"CD audio count past the ring",
     [](Parsed& p) {
       Piece* s = find(p, 21);
       // Enough bytes for one frame more than the ring holds are really supplied, at four bytes a
       // frame after the count. The refusal thus has to come from the ring limit and not from
       // missing data, as in the case before.
       s->payload.assign(4 + 4 * size_t(kCdAudioRingFrames + 1), 0);
       put_u32(s, kCdAudioRingFrames + 1);
     },
     ""},
    {"section count 0", [](Parsed& p) { p.pieces.clear(); }, ""},
    {"section count 257",
     [](Parsed& p) {
       while (p.pieces.size() < 257) p.pieces.push_back({40, 0, {}});
     },
     ""},
    {"SIO record of 3 bytes", [](Parsed& p) { find(p, 13)->payload.resize(3); }, ""},
    {"wrong magic", [](Parsed& p) { p.header.magic = 0; }, "boot_state: reject — magic=00000000(want 50535842)\n"},
    {"foreign profile", [](Parsed& p) { p.header.profile ^= 0x100; },
     "boot_state: reject — enhancement_memory_layout_or_execution_profile\n"},
    {"version 10", [](Parsed& p) { p.header.version = 10; }, "boot_state: reject — version=10(want 7..9)\n"},
};

TEST_F(StateFormat, DamagedStatesAreRefusedWithTheMachineUnchanged) {
  const Bytes good = compressed_state();
  make_machine_busy(5);
  const Bytes before = fingerprint();
  for (const Damage& d : kDamages) {
    // Each case parses the good state afresh, so damage does not add up. The machine runs with
    // seed 5 while the state was made with seed 1, so a partly applied state would change the
    // fingerprint.
    Parsed p = parse(good);
    d.apply(p);
    const Bytes bad = build(p);
    testing::internal::CaptureStderr();
    // savestate_load tells a state rejected before anything was applied from one that failed
    // during application. Only the first result goes with an unchanged machine here.
    EXPECT_EQ(savestate_load(bad.data(), bad.size(), kBios, kGame, &ctx), StateLoad::rejected) << d.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), d.message) << d.name;
    EXPECT_EQ(fingerprint(), before) << d.name;
  }
}

TEST_F(StateFormat, TruncationAnywhereIsRefused) {
  const Bytes good = compressed_state();
  make_machine_busy(6);
  const Bytes before = fingerprint();
  std::vector<size_t> cuts;
  size_t at = 36;
  for (const Piece& piece : parse(good).pieces) {
    // For each section the file is cut right before its 16-byte head, after one byte of it, one
    // byte short of its end, right after it, and halfway through the payload.
    cuts.insert(cuts.end(), {at, at + 1, at + 15, at + 16, at + 16 + piece.payload.size() / 2});
    at += 16 + piece.payload.size();
  }
  for (size_t cut : cuts) {
    // A cut at the full size would leave a whole state, which loads. That could only come from an
    // empty last section.
    if (cut >= good.size()) continue;
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_load_from_memory(good.data(), cut, kBios, kGame, &ctx), 0) << cut;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << cut;
  }
  // One comparison after the loop covers all the cuts, since nothing in between sets the machine
  // back.
  EXPECT_EQ(fingerprint(), before);
}

TEST_F(StateFormat, OlderVersionsUnknownIdsAndShortFormsLoad) {
  make_machine_busy(4);
  const Bytes state = raw_state();
  const Bytes before = fingerprint();
  const struct {
    const char* name;
    void (*apply)(Parsed& p);
  } cases[] = {
      {"version 7 without 18",
       [](Parsed& p) {
         p.header.version = 7;
         // Section 18 may be missing in versions 7 and 8, while the same omission in version 9 is
         // refused as damage.
         std::erase_if(p.pieces, [](const Piece& s) { return s.id == 18; });
       }},
      {"version 8 without 18",
       [](Parsed& p) {
         p.header.version = 8;
         std::erase_if(p.pieces, [](const Piece& s) { return s.id == 18; });
       }},
      {"ids 22 and 31 skipped, even when not zlib",
       [](Parsed& p) {
         p.pieces.push_back({22, 0, {1, 2, 3}});
         // The payload claims four unpacked bytes, but the single byte after that is no zlib
         // stream. The load passes only if sections with unknown ids are stepped over without
         // being unpacked.
         p.pieces.push_back({31, 1, {4, 0, 0, 0, 9}});
       }},
      {"fewer code-dirty words", [](Parsed& p) { find(p, 14)->payload.resize(8); }},
      {"trailing bytes", [](Parsed& p) { p.pieces.push_back({0, 0, {}}); }},
  };
  for (const auto& c : cases) {
    Parsed p = parse(state);
    c.apply(p);
    Bytes b = build(p);
    // The empty piece added by the table entry is thrown away here: the state is built again
    // unchanged and three loose bytes are put after its last section, which the reader has to
    // ignore.
    if (std::string(c.name) == "trailing bytes") b = build(parse(state)), b.insert(b.end(), {1, 2, 3});
    make_machine_busy(8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_load_from_memory(b.data(), b.size(), kBios, kGame, &ctx), 1) << c.name;
    testing::internal::GetCapturedStderr();
    // With section 14 cut to two words the loaded machine need not match the original, so that
    // case only has to load.
    if (std::string(c.name).find("code-dirty") == std::string::npos) {
      EXPECT_EQ(fingerprint(), before) << c.name;
    }
  }
  Parsed p = parse(state);
  find(p, 4)->payload.resize(8);
  const Bytes short_interrupts = build(p);
  // The short 8-byte form of section 4 loads, unlike the 10-byte one among the damages. The
  // counter starts at 77, so the 0 read afterwards shows that the load resets it instead of
  // leaving the old value.
  psx_vblank_accum_set(77);
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_load_from_memory(short_interrupts.data(), short_interrupts.size(), kBios, kGame, &ctx), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(psx_vblank_accum_get(), 0u);
}

TEST_F(StateFormat, ADeviceRefusingItsRecordStopsTheApplication) {
  Parsed p = parse(raw_state());
  // The DMA record has no check of its own before the application starts.
  Piece* dma = find(p, 12);
  std::fill(dma->payload.begin(), dma->payload.end(), 0xFF);
  const Bytes bad = build(p);
  testing::internal::CaptureStderr();
  // The failure comes after application has begun, so the result is apply_failed and not rejected.
  // The test therefore makes no claim that the machine is unchanged.
  EXPECT_EQ(savestate_load(bad.data(), bad.size(), kBios, kGame, &ctx), StateLoad::apply_failed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(StateFormat, AnMdecRecordTheDecoderRefusesIsRefusedBeforeApplying) {
  Parsed p = parse(raw_state());
  Piece* mdec = find(p, 15);
  // A raw state is used so that the 0xFF bytes reach the decoder's check directly. Unlike the DMA
  // record above, this one is tested before anything is applied, so the result is rejected and the
  // fingerprint must hold.
  std::fill(mdec->payload.begin(), mdec->payload.end(), 0xFF);
  const Bytes bad = build(p);
  make_machine_busy(5);
  const Bytes before = fingerprint();
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_load(bad.data(), bad.size(), kBios, kGame, &ctx), StateLoad::rejected);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fingerprint(), before);
}

TEST_F(StateFormat, FilesAreWrittenWholeOrNotAtAll) {
  const std::string dir = test_own_dir();
  const std::string path = dir + "state.pst";
  make_machine_busy(2);
  const Bytes before = fingerprint();
  ASSERT_EQ(savestate_write_file(&ctx, kBios, kGame, path.c_str()), 1);
  char temp[700];
  // The temporary name is asked of the code itself, so the test follows its naming. After a
  // successful write that file must be gone and only the final path left.
  savestate_temp_path(path.c_str(), temp, sizeof temp);
  EXPECT_NE(access(path.c_str(), F_OK), -1);
  EXPECT_EQ(access(temp, F_OK), -1);
  make_machine_busy(7);
  testing::internal::CaptureStderr();
  EXPECT_EQ(boot_state(path.c_str(), kBios, kGame, &ctx), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fingerprint(), before);
  // Missing folders are not created by the writer; the save just returns 0.
  EXPECT_EQ(savestate_write_file(&ctx, kBios, kGame, (dir + "no/such/folder.pst").c_str()), 0);

  const std::string missing = dir + "missing.pst";
  testing::internal::CaptureStderr();
  EXPECT_EQ(boot_state(missing.c_str(), kBios, kGame, &ctx), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "boot_state: reject — missing " + missing + "\n");
  // 35 bytes is one short of the header. Read from a file, this is reported as a bad size with the
  // path, whereas the header check on memory calls the same length missing_or_truncated.
  const std::string tiny = write_temp_file("tiny.pst", 35, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(boot_state(tiny.c_str(), kBios, kGame, &ctx), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "boot_state: reject — bad size 35 for " + tiny + "\n");
  testing::internal::CaptureStderr();
  // A null path is refused like a missing file, with "(null)" printed in place of the name.
  EXPECT_EQ(boot_state(nullptr, kBios, kGame, &ctx), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "boot_state: reject — missing (null)\n");
}

}  // namespace
}  // namespace state_test
