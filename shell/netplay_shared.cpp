/*
 * Works out what the peers of a session share from the arguments alone, except for the lobby
 * endpoint, which comes from the environment. The BIOS agreement comes first; its verdict and
 * player indices then go, with the same report array, to the text that explains a refusal. Seat
 * mapping either fills a slot for every seat or gives -1 with a reason code that can be turned
 * into words. No state is kept between calls.
 */
#include "shell/netplay_shared.h"

#include <cctype>
#include <cstdio>

#include "platform/platform.h"

namespace {

struct KnownBios {
  const char* name;
  uint32_t crc;
};

// The standard 512 KiB dumps of the console models peers may agree on.
constexpr KnownBios kKnownBios[] = {
    {"SCPH-1001", 0x37157331u},
    {"SCPH-5500", 0xFF3EEB8Cu},
    {"SCPH-5501", 0x8D8CB7E4u},
    {"SCPH-5552", 0xD786F0B9u},
};

// The endpoint a player reaches without PSX_NET_LOBBY_URL.
constexpr const char* kDefaultLobbyUrl = "ws://127.0.0.1:8765";

constexpr int kMaxSessionSlots = 32;
constexpr int kMaxSeats = 8;

// A disconnected player counts as unusable, so one such entry rules out booting the dump. The CRC
// must be nonzero too, or two players without one would appear to share a dump.
bool usable(const NetplayBiosReport& report) {
  return report.connected != 0 && report.has_dump != 0 && report.dump_crc != 0;
}

int fail_seats(int32_t* out_reason, NetplaySeatReason reason) {
  if (out_reason != nullptr) *out_reason = reason;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Two usable players with CRCs 37157331 and 8d8cb7e4 show the paths: if both have OpenBIOS, the
// verdict is OpenBIOS with crc 0 and both indices -1; if one lacks it, the verdict is no agreement
// with first 0 and second 1. Null or empty input gives the default, OpenBIOS.
NetplayBiosAgreement shell_netplay_bios_agreement(const NetplayBiosReport* reports, int count) {
  NetplayBiosAgreement result;
  if (reports == nullptr || count <= 0) return result;
  bool agree = true;
  bool all_openbios = true;
  bool any_legacy = false;
  bool any_preferring = false;
  int first_usable = -1;
  for (int i = 0; i < count; ++i) {
    const NetplayBiosReport& report = reports[i];
    // The agree test keeps the earliest problem: once it is false, later players cannot overwrite
    // first and second. An unusable player found first leaves second at -1, which the mismatch
    // text uses to choose its wording.
    if (!usable(report) && agree) {
      result.first = i;
      agree = false;
    }
    if (report.connected != 0) {
      if (report.has_openbios == 0) all_openbios = false;
      if (report.legacy_peer != 0) any_legacy = true;
      if (report.prefers_dump != 0 && report.has_dump != 0 && report.legacy_peer == 0) any_preferring = true;
    }
    if (!usable(report)) continue;
    if (first_usable < 0) {
      first_usable = i;
    } else if (agree && report.dump_crc != reports[first_usable].dump_crc) {
      agree = false;
      result.first = first_usable;
      result.second = i;
    }
  }
  if (agree || all_openbios) {
    // An older peer cannot say which dump it boots: without anyone asking
    // for the dump, the replacement BIOS every player has is the safer choice.
    const bool keep_openbios = !agree || (!any_preferring && any_legacy && all_openbios);
    result.verdict = keep_openbios ? kNetplayBootOpenbios : kNetplayBootDump;
    // On the dump path every report was usable and count is positive, so first_usable is a valid
    // index.
    result.crc = keep_openbios ? 0 : reports[first_usable].dump_crc;
    result.first = -1;
    result.second = -1;
  } else {
    result.verdict = kNetplayBiosNoAgreement;
  }
  return result;
}

void shell_netplay_bios_name(uint32_t crc, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  for (const KnownBios& known : kKnownBios) {
    if (known.crc == crc) {
      std::snprintf(out, size, "%s", known.name);
      return;
    }
  }
  std::snprintf(out, size, "BIOS %08x", crc);
}

void shell_netplay_bios_mismatch_text(const NetplayBiosAgreement& result, const NetplayBiosReport* reports, int count,
                                      char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  if (result.verdict != kNetplayBiosNoAgreement) return;
  const auto valid = [&](int32_t index) { return reports != nullptr && index >= 0 && index < count; };
  if (valid(result.first) && valid(result.second)) {
    char first[32];
    char second[32];
    shell_netplay_bios_name(reports[result.first].dump_crc, first, sizeof first);
    shell_netplay_bios_name(reports[result.second].dump_crc, second, sizeof second);
    std::snprintf(out, size,
                  "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same BIOS "
                  "dump.",
                  first, second);
  } else {
    std::snprintf(out, size,
                  "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
  }
}

const char* shell_netplay_bios_key(int kind) {
  if (kind == 0) return "openbios";
  if (kind == 1) return "scph1001";
  return "";
}

void shell_netplay_crc_text(uint32_t crc, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  if (crc == 0) {
    out[0] = '\0';
  } else {
    std::snprintf(out, size, "%08x", crc);
  }
}

// Zero doubles as the failure answer, so 00000000 reads the same as a bad text. The empty text
// written for CRC 0 also comes back as 0.
uint32_t shell_netplay_parse_crc_text(const char* text) {
  if (text == nullptr) return 0;
  const char* c = text;
  while (is_blank(*c)) ++c;
  uint32_t value = 0;
  for (int digit = 0; digit < 8; ++digit, ++c) {
    if (!std::isxdigit(static_cast<unsigned char>(*c))) return 0;
    const int nibble = std::isdigit(static_cast<unsigned char>(*c)) ? *c - '0' : std::tolower(*c) - 'a' + 10;
    value = value << 4 | static_cast<uint32_t>(nibble);
  }
  while (is_blank(*c) || *c == '\r' || *c == '\n') ++c;
  return *c == '\0' ? value : 0;
}

// With count 3, slot_ids {7, 21, 34} and by_id set, seats {34, 21} give out_slots {2, 1}. Seats
// {7, 21} fail, since 7 sits in slot 0 and the search starts at 1. On failure out_slots may
// already hold results for earlier seats, so read it when the return is 0.
int shell_netplay_map_seats(const int32_t* slot_ids, int by_id, int count, int offset, const int32_t* seats,
                            int seat_count, int32_t* out_slots, int32_t* out_reason) {
  if (out_reason != nullptr) *out_reason = kSeatOk;
  // The upper bound on count keeps every slot index inside the taken array below.
  if (count < 2 || count > kMaxSessionSlots || seat_count < 1 || seat_count > kMaxSeats || seats == nullptr ||
      out_slots == nullptr || (by_id != 0 && slot_ids == nullptr)) {
    return fail_seats(out_reason, kSeatBadArguments);
  }
  bool taken[kMaxSessionSlots] = {};
  for (int i = 0; i < seat_count; ++i) {
    const int32_t entry = seats[i];
    if (entry < 0) return fail_seats(out_reason, kSeatHoldsNoSlot);
    for (int earlier = 0; earlier < i; ++earlier) {
      if (seats[earlier] == entry) return fail_seats(out_reason, kSeatTwoConnections);
    }
    int64_t slot = -1;
    if (by_id != 0) {
      for (int j = 1; j < count && slot < 0; ++j) {
        if (slot_ids[j] == entry) slot = j;
      }
    } else {
      // Any nonzero offset adds one, so entry 0 means slot 1; with offset 0, entry 0 gives slot 0
      // and is refused below. The 64-bit sum keeps the largest int32_t entry from overflowing.
      slot = static_cast<int64_t>(entry) + (offset != 0 ? 1 : 0);
    }
    if (slot <= 0 || slot >= count) return fail_seats(out_reason, kSeatHoldsNoSlot);
    if (taken[slot]) return fail_seats(out_reason, kSeatTwoConnections);
    taken[slot] = true;
    out_slots[i] = static_cast<int32_t>(slot);
  }
  for (int slot = 1; slot < count; ++slot) {
    if (!taken[slot]) return fail_seats(out_reason, kSeatSlotUncovered);
  }
  return 0;
}

const char* shell_netplay_seat_reason(int32_t code) {
  switch (code) {
    case kSeatOk: return "ok";
    case kSeatBadArguments: return "bad arguments";
    case kSeatHoldsNoSlot: return "a connected seat holds no session slot";
    case kSeatTwoConnections: return "two connections for one seat";
    case kSeatSlotUncovered: return "a session slot has no connection";
    default: return "unknown";
  }
}

int shell_netplay_held_for(uint32_t since, uint32_t now, uint32_t ms) {
  // Unsigned subtraction carries the test across a counter wrap: since 0xFFFFFFF0 and now 0x10
  // give 32 elapsed.
  return since != 0 && now - since >= ms ? 1 : 0;
}

// The tests run in priority order: flag1 decides before everything else, then flag2 or kind 2,
// then a and b. With kind 1, c 5 and the rest 0 the answer is 1; setting a to 1 as well makes it
// -1, and setting flag3 too makes it 0.
int32_t shell_netplay_decision(int32_t kind, int32_t flag1, int32_t flag2, int32_t a, int32_t b, int32_t flag3,
                               int32_t c) {
  if (flag1 != 0) return kind != 2 && c != 0 ? 2 : -1;
  if (flag2 != 0 || kind == 2) return 0;
  if (a != 0 || b != 0) return flag3 != 0 ? 0 : -1;
  return kind == 1 && c != 0 ? 1 : 0;
}

const char* shell_netplay_lobby_url() {
  const char* value = platform_env_text("PSX_NET_LOBBY_URL");
  return value != nullptr && value[0] != '\0' ? value : kDefaultLobbyUrl;
}
