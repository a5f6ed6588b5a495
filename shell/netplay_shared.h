// Facts the peers of a match must agree on, decided from plain data the same
// way on every peer: the BIOS every console boots, which connection holds
// which seat, how long a condition has held, and where the lobby is.
#pragma once

#include <cstddef>
#include <cstdint>

// One player's BIOS report.
struct NetplayBiosReport {
  int32_t connected;
  int32_t has_openbios;  // the player's build carries the built-in replacement BIOS
  int32_t has_dump;      // the player has a usable BIOS dump for this game
  int32_t legacy_peer;   // an older build that does not report its dump
  uint32_t dump_crc;     // CRC-32 of the dump, 0 when none
  int32_t prefers_dump;  // the player asks to boot the dump
};
static_assert(sizeof(NetplayBiosReport) == 24);

enum NetplayBiosVerdict : int32_t { kNetplayBootOpenbios = 0, kNetplayBootDump = 1, kNetplayBiosNoAgreement = 2 };

struct NetplayBiosAgreement {
  int32_t verdict = kNetplayBootOpenbios;
  uint32_t crc = 0;     // the common dump's CRC-32 when the verdict is the dump
  int32_t first = -1;   // the first two players that disagree, -1 when not applicable
  int32_t second = -1;
};

NetplayBiosAgreement shell_netplay_bios_agreement(const NetplayBiosReport* reports, int count);
// The console model whose dump has this CRC-32, or "BIOS %08x".
void shell_netplay_bios_name(uint32_t crc, char* out, std::size_t size);
// The explanation of a no-agreement verdict; empty for the others.
void shell_netplay_bios_mismatch_text(const NetplayBiosAgreement& result, const NetplayBiosReport* reports, int count,
                                      char* out, std::size_t size);
// "openbios" (0), "scph1001" (1), else empty.
const char* shell_netplay_bios_key(int kind);
// "%08x", or empty for 0.
void shell_netplay_crc_text(uint32_t crc, char* out, std::size_t size);
// Exactly eight hex digits between optional blanks; 0 when invalid.
uint32_t shell_netplay_parse_crc_text(const char* text);

// Seat mapping reasons.
enum NetplaySeatReason : int32_t {
  kSeatOk = 0,
  kSeatBadArguments = 1,
  kSeatHoldsNoSlot = 2,
  kSeatTwoConnections = 3,
  kSeatSlotUncovered = 4,
};
// Assigns each connected seat its session slot (1..count-1, each exactly
// once). by_id: seats hold connection ids looked up in slot_ids; else seats
// hold slot numbers counted from offset. 0 when every slot is covered, else -1.
int shell_netplay_map_seats(const int32_t* slot_ids, int by_id, int count, int offset, const int32_t* seats,
                            int seat_count, int32_t* out_slots, int32_t* out_reason);
const char* shell_netplay_seat_reason(int32_t code);

// Whether a condition noted at since (0: not noted) has held for ms by now.
int shell_netplay_held_for(uint32_t since, uint32_t now, uint32_t ms);
int32_t shell_netplay_decision(int32_t kind, int32_t flag1, int32_t flag2, int32_t a, int32_t b, int32_t flag3,
                               int32_t c);
// PSX_NET_LOBBY_URL when set and not empty, else the built-in endpoint.
const char* shell_netplay_lobby_url();
