// What a netplay session is asked to be: main fills one record from its
// defaults, the environment and the command line before the session starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class NetplayProfileRegistry;

// Transport choice: 0 unset, 1 ice, 2 lan. Mode: 0 delay-sync, 1 rollback.
struct NetplaySessionSettings {
  int32_t enabled = 0;
  int32_t slot = 0;  // this peer's seat
  int32_t host_spectates = 0;
  int32_t slots = 2;
  int32_t input_player = -1;  // which local player's input is sent; -1 automatic
  int32_t delay = 2;          // input delay in frames
  int32_t prediction = 4;     // prediction window in frames
  int32_t force_turn = 0;     // force relayed traffic
  int32_t transport = 0;
  int32_t mode = 0;
  int32_t guest_memcard = 0;
  std::string identity;  // 64 lowercase hex digits of the game identity
  uint32_t session_id = 1;
  std::string bind = "0.0.0.0:7777";
  std::string peer;
};

// Addresses are cut to this many characters.
inline constexpr std::size_t kNetplayAddressChars = 63;

// Puts the defaults back; a null record is left alone.
void shell_netplay_settings_defaults(NetplaySessionSettings* settings);
// Applies the PSX_NETPLAY and PSX_NET_* variables that are set and not empty;
// rollback stays off when the title's profile forbids it.
void shell_netplay_settings_from_env(NetplaySessionSettings& settings);
void shell_netplay_settings_from_env(NetplaySessionSettings& settings, const NetplayProfileRegistry& profiles);
