/*
 * Checks the rules that players of a netplay session have to agree on: which BIOS to boot, which
 * seat gets which session slot, how long something has been held, and which lobby address to use.
 * Most tests run a table of inputs through one function, and the larger tables carry a label that
 * names the failing row. The BIOS tests chain two functions, as the agreement result, with its
 * player indices, is what the mismatch text is built from. Null pointers and out-of-range values
 * are covered too, and have defined results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/netplay_shared.h"
#include "tests/platform/scratch.h"

namespace {

// Both values are ones shell_netplay_bios_name knows, so messages show SCPH-1001 and SCPH-5501
// instead of hex digits.
constexpr uint32_t kScph1001 = 0x37157331;
constexpr uint32_t kScph5501 = 0x8D8CB7E4;

// connected, has_openbios, has_dump, legacy_peer, dump_crc, prefers_dump
NetplayBiosReport player(int32_t openbios, uint32_t crc, int32_t legacy = 0, int32_t prefers = 0) {
  // The player is always connected, and a crc of 0 stands for having no dump: player(1, 0) gives
  // {1, 1, 0, 0, 0, 0}. A seat that is not connected has to be written out in full.
  return NetplayBiosReport{1, openbios, crc != 0 ? 1 : 0, legacy, crc, prefers};
}

// first and second are indices into reports that name the players behind a failed agreement, or -1
// where there is none to name.
struct AgreementCase {
  const char* what;
  std::vector<NetplayBiosReport> reports;
  int32_t verdict;
  uint32_t crc;
  int32_t first;
  int32_t second;
};

TEST(NetplayShared, BiosAgreement) {
  // A common dump is booted, unless there is a legacy peer, everyone has OpenBIOS and nobody
  // prefers the dump. Differing dumps fall back to OpenBIOS only if everyone has it. Otherwise the
  // result names the players: 0 and 2 when the third differs from the first two, or just one index
  // when that player lacks a dump or a connection. The crc is 0 unless a dump is booted.
  const AgreementCase cases[] = {
      {"same dump", {player(1, kScph1001), player(0, kScph1001)}, kNetplayBootDump, kScph1001, -1, -1},
      {"same dump, legacy peer, all with OpenBIOS",
       {player(1, kScph1001), player(1, kScph1001, 1)}, kNetplayBootOpenbios, 0, -1, -1},
      {"same dump, legacy peer, one prefers the dump",
       {player(1, kScph1001, 0, 1), player(1, kScph1001, 1)}, kNetplayBootDump, kScph1001, -1, -1},
      {"same dump, legacy peer, one without OpenBIOS",
       {player(0, kScph1001), player(1, kScph1001, 1)}, kNetplayBootDump, kScph1001, -1, -1},
      {"different dumps, one without OpenBIOS",
       {player(1, kScph1001), player(0, kScph5501)}, kNetplayBiosNoAgreement, 0, 0, 1},
      {"different dumps, all with OpenBIOS",
       {player(1, kScph1001), player(1, kScph5501)}, kNetplayBootOpenbios, 0, -1, -1},
      {"no dump and no OpenBIOS", {player(1, kScph1001), player(0, 0)}, kNetplayBiosNoAgreement, 0, 1, -1},
      {"nobody has a dump, all with OpenBIOS", {player(1, 0), player(1, 0)}, kNetplayBootOpenbios, 0, -1, -1},
      {"a seat not connected",
       {player(0, kScph1001), NetplayBiosReport{0, 0, 1, 0, kScph1001, 0}}, kNetplayBiosNoAgreement, 0, 1, -1},
      {"third player differs",
       {player(0, kScph1001), player(0, kScph1001), player(0, kScph5501)}, kNetplayBiosNoAgreement, 0, 0, 2},
  };
  for (const AgreementCase& c : cases) {
    const NetplayBiosAgreement result =
        shell_netplay_bios_agreement(c.reports.data(), static_cast<int>(c.reports.size()));
    EXPECT_EQ(result.verdict, c.verdict) << c.what;
    EXPECT_EQ(result.crc, c.crc) << c.what;
    EXPECT_EQ(result.first, c.first) << c.what;
    EXPECT_EQ(result.second, c.second) << c.what;
  }
  // Null reports are not read even though the count says 2; the answer is OpenBIOS with nobody to
  // blame.
  const NetplayBiosAgreement none = shell_netplay_bios_agreement(nullptr, 2);
  EXPECT_EQ(none.verdict, kNetplayBootOpenbios);
  EXPECT_EQ(none.first, -1);
}

TEST(NetplayShared, BiosNamesAndMismatchTexts) {
  char name[32];
  shell_netplay_bios_name(kScph5501, name, sizeof name);
  EXPECT_STREQ(name, "SCPH-5501");
  // An unknown value is printed as eight lowercase hex digits with the leading zero kept.
  shell_netplay_bios_name(0x0BADF00D, name, sizeof name);
  EXPECT_STREQ(name, "BIOS 0badf00d");

  // The two names in the text come from the reports at the indices first and second, so the same
  // array must go to both calls.
  const NetplayBiosReport differ[] = {player(1, kScph1001), player(0, kScph5501)};
  char text[200];
  shell_netplay_bios_mismatch_text(shell_netplay_bios_agreement(differ, 2), differ, 2, text, sizeof text);
  EXPECT_STREQ(text,
               "Players use different BIOS images (SCPH-1001 and SCPH-5501), and not everyone has OpenBIOS. Use the "
               "same BIOS dump.");
  // Only first is set here (player 1), which selects the text about one player.
  const NetplayBiosReport missing[] = {player(1, kScph1001), player(0, 0)};
  shell_netplay_bios_mismatch_text(shell_netplay_bios_agreement(missing, 2), missing, 2, text, sizeof text);
  EXPECT_STREQ(text,
               "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
  // text still holds the previous message, so the empty result shows that agreement clears the
  // buffer.
  const NetplayBiosReport agree[] = {player(1, kScph1001), player(1, kScph1001)};
  shell_netplay_bios_mismatch_text(shell_netplay_bios_agreement(agree, 2), agree, 2, text, sizeof text);
  EXPECT_STREQ(text, "");
}

TEST(NetplayShared, BiosKeysAndCrcTexts) {
  EXPECT_STREQ(shell_netplay_bios_key(0), "openbios");
  EXPECT_STREQ(shell_netplay_bios_key(1), "scph1001");
  // An index past the known keys gives an empty string, not null.
  EXPECT_STREQ(shell_netplay_bios_key(2), "");
  char text[16] = "x";
  shell_netplay_crc_text(kScph1001, text, sizeof text);
  EXPECT_STREQ(text, "37157331");
  // Zero means no dump, so it becomes empty text and not eight zeros.
  shell_netplay_crc_text(0, text, sizeof text);
  EXPECT_STREQ(text, "");
}

// Blanks and line ends around the text are dropped, then exactly eight hex digits of either case
// must remain. Anything else gives 0: "371573310" has nine digits, and "0x371573" has eight
// characters but x is no hex digit.
TEST(NetplayShared, ParseCrcText) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {
      {" 8d8CB7e4\n", 0x8D8CB7E4}, {"\t37157331 \r\n", 0x37157331}, {"37157331", 0x37157331},
      {"371573310", 0},            {"3715733", 0},                  {"3715733g", 0},
      {"37157331 x", 0},           {"", 0},                         {"0x371573", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_netplay_parse_crc_text(c.text), c.value) << (c.text != nullptr ? c.text : "(null)");
  }
}

// With by_id set, the seats are ids to look up in slot_ids; without it they are numbers to which
// the offset is applied. slots stays empty in failing rows, so the output is not checked there.
struct SeatCase {
  const char* what;
  std::vector<int32_t> seats;
  int by_id;
  int count;
  int offset;
  int result;
  int32_t reason;
  std::vector<int32_t> slots;
};

TEST(NetplayShared, SeatMapping) {
  const int32_t slot_ids[] = {100, 200, 300};
  // Slot 0 is the host's and never given out, and slots 1 to count - 1 must each be taken exactly
  // once. Directly, seats {1, 0} with offset 5 add 1 and give {2, 1}; by id, 300 and 200 sit at
  // indices 2 and 1 and also give {2, 1}. Seat 2147483647 plus 1 must be refused, not wrapped.
  const SeatCase cases[] = {
      {"direct, offset 1", {0, 1}, 0, 3, 1, 0, kSeatOk, {1, 2}},
      {"direct, any nonzero offset counts as 1", {1, 0}, 0, 3, 5, 0, kSeatOk, {2, 1}},
      {"direct, no offset", {1, 2}, 0, 3, 0, 0, kSeatOk, {1, 2}},
      {"direct, slot 0 is never assigned", {0, 1}, 0, 3, 0, -1, kSeatHoldsNoSlot, {}},
      {"direct, same seat twice", {0, 0}, 0, 3, 1, -1, kSeatTwoConnections, {}},
      {"direct, a slot left over", {0}, 0, 3, 1, -1, kSeatSlotUncovered, {}},
      {"direct, slot past the count", {0, 2}, 0, 3, 1, -1, kSeatHoldsNoSlot, {}},
      {"direct, overflowing sum", {2147483647}, 0, 2, 1, -1, kSeatHoldsNoSlot, {}},
      {"negative seat", {-1, 1}, 0, 3, 1, -1, kSeatHoldsNoSlot, {}},
      {"by id", {300, 200}, 1, 3, 0, 0, kSeatOk, {2, 1}},
      {"by id, the host's id is no seat", {100, 200}, 1, 3, 0, -1, kSeatHoldsNoSlot, {}},
      {"by id, unknown id", {200, 999}, 1, 3, 0, -1, kSeatHoldsNoSlot, {}},
      {"count 1", {0}, 0, 1, 1, -1, kSeatBadArguments, {}},
      {"count 33", {0}, 0, 33, 1, -1, kSeatBadArguments, {}},
      {"no seats", {}, 0, 3, 1, -1, kSeatBadArguments, {}},
      {"nine seats", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 10, 1, -1, kSeatBadArguments, {}},
  };
  for (const SeatCase& c : cases) {
    // Room for eight slots, so the row with nine seats has to be refused before a ninth is
    // written.
    int32_t out[8] = {};
    // No row expects 99, so a call that leaves the reason unwritten fails, on success as well.
    int32_t reason = 99;
    const int result = shell_netplay_map_seats(slot_ids, c.by_id, c.count, c.offset, c.seats.data(),
                                               static_cast<int>(c.seats.size()), out, &reason);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    for (std::size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(out[i], c.slots[i]) << c.what << " seat " << i;
  }
  const int32_t seats[] = {0};
  int32_t out[1];
  int32_t reason = 0;
  // The id table is required only when seats are looked up by id. A null output is refused, but a
  // null reason is allowed, and seat 0 still gets slot 1.
  EXPECT_EQ(shell_netplay_map_seats(nullptr, 1, 2, 0, seats, 1, out, &reason), -1);
  EXPECT_EQ(reason, kSeatBadArguments);
  EXPECT_EQ(shell_netplay_map_seats(nullptr, 0, 2, 1, seats, 1, nullptr, &reason), -1);
  EXPECT_EQ(shell_netplay_map_seats(nullptr, 0, 2, 1, seats, 1, out, nullptr), 0);
  EXPECT_EQ(out[0], 1);
}

TEST(NetplayShared, SeatReasonTexts) {
  EXPECT_STREQ(shell_netplay_seat_reason(0), "ok");
  EXPECT_STREQ(shell_netplay_seat_reason(1), "bad arguments");
  EXPECT_STREQ(shell_netplay_seat_reason(2), "a connected seat holds no session slot");
  EXPECT_STREQ(shell_netplay_seat_reason(3), "two connections for one seat");
  EXPECT_STREQ(shell_netplay_seat_reason(4), "a session slot has no connection");
  // Codes past either end get a text too, so a caller can print the result without checking it for
  // null.
  EXPECT_STREQ(shell_netplay_seat_reason(5), "unknown");
  EXPECT_STREQ(shell_netplay_seat_reason(-1), "unknown");
}

// A start of 0 means not held, whatever the clock says. Reaching the limit exactly counts: 4000 -
// 1000 is 3000, while 3999 gives 2999.
TEST(NetplayShared, HeldFor) {
  EXPECT_EQ(shell_netplay_held_for(0, 10000, 3000), 0);
  EXPECT_EQ(shell_netplay_held_for(1000, 3999, 3000), 0);
  EXPECT_EQ(shell_netplay_held_for(1000, 4000, 3000), 1);
  // The clock wrapped between the two readings.
  EXPECT_EQ(shell_netplay_held_for(0xFFFFFF00u, 2800, 3000), 1);
  // The start lies 256 before the wrap, so the time held is 256 + 2000 = 2256, short of 3000; with
  // 2800 above it is 3056. This needs unsigned 32-bit subtraction.
  EXPECT_EQ(shell_netplay_held_for(0xFFFFFF00u, 2000, 3000), 0);
}

TEST(NetplayShared, Decision) {
  struct Case {
    // The members stand in the order of the call's arguments, with the expected result last.
    int32_t kind, flag1, flag2, a, b, flag3, c, result;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 0, 0, 1, 2},  {2, 1, 0, 0, 0, 0, 1, -1}, {1, 1, 0, 0, 0, 0, 0, -1}, {1, 0, 1, 1, 0, 0, 1, 0},
      {2, 0, 0, 1, 0, 0, 1, 0},  {0, 0, 0, 1, 0, 1, 0, 0},  {0, 0, 0, 0, 1, 0, 0, -1}, {1, 0, 0, 0, 0, 0, 1, 1},
      {1, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    // The seven digits printed on failure differ for each row and so identify it; 1100001 is the
    // first, whose result is 2. With kind 2 or a last digit of 0, the same flags give -1.
    EXPECT_EQ(shell_netplay_decision(c.kind, c.flag1, c.flag2, c.a, c.b, c.flag3, c.c), c.result)
        << c.kind << c.flag1 << c.flag2 << c.a << c.b << c.flag3 << c.c;
  }
}

TEST(NetplayShared, LobbyUrl) {
  {
    ScopedEnv unset("PSX_NET_LOBBY_URL", nullptr);
    // Only the scheme and the port of the default are checked, so its host can change without
    // touching the test.
    EXPECT_EQ(std::string(shell_netplay_lobby_url()).rfind("ws://", 0), 0u);
    EXPECT_NE(std::string(shell_netplay_lobby_url()).find(":8765"), std::string::npos);
  }
  ScopedEnv set("PSX_NET_LOBBY_URL", "ws://127.0.0.1:9000/lobby");
  EXPECT_STREQ(shell_netplay_lobby_url(), "ws://127.0.0.1:9000/lobby");
  // Laid over the address that is still set above: an empty value must lead back to the default,
  // not to an empty URL.
  ScopedEnv empty("PSX_NET_LOBBY_URL", "");
  EXPECT_EQ(std::string(shell_netplay_lobby_url()).find(":8765") != std::string::npos, true);
}

}  // namespace
