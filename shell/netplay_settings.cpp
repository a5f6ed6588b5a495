/*
 * Lays environment variables over a settings record: one that is unset or empty leaves its field
 * as it was, so earlier values show through. The small helpers share that test through env_value
 * and differ in how they turn text into a field. The profile is consulted last and can overrule
 * the requested mode.
 */
#include "shell/netplay_settings.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "shell/netplay_profile.h"

namespace {

// The variable's value when it is set and not empty.
const char* env_value(const char* name) {
  const char* value = platform_env_text(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Leading digits, as the launcher writes them; no range check.
void env_int(const char* name, int32_t& field) {
  // Text without leading digits stores 0, "12x" stores 12, and a sign is accepted, so "-1" can ask
  // for the automatic input player.
  if (const char* value = env_value(name)) field = static_cast<int32_t>(std::strtoll(value, nullptr, 10));
}

void env_address(const char* name, std::string& field) {
  // strnlen stops at the NUL or the limit: a 70-character address keeps its first 63.
  if (const char* value = env_value(name)) field.assign(value, strnlen(value, kNetplayAddressChars));
}

void env_on_off(const char* name, int32_t& field) {
  // Looks at the first character only, so "0" and "01" both give 0.
  if (const char* value = env_value(name)) field = value[0] != '0' ? 1 : 0;
}

bool equals_any(const char* value, const char* a, const char* b) {
  return std::strcmp(value, a) == 0 || std::strcmp(value, b) == 0;
}

}  // namespace

void shell_netplay_settings_defaults(NetplaySessionSettings* settings) {
  if (settings != nullptr) *settings = NetplaySessionSettings{};
}

void shell_netplay_settings_from_env(NetplaySessionSettings& settings) {
  shell_netplay_settings_from_env(settings, netplay_profile_registry());
}

void shell_netplay_settings_from_env(NetplaySessionSettings& settings, const NetplayProfileRegistry& profiles) {
  // Setting the variable only ever asks for netplay; "0" leaves the request as it was.
  if (const char* value = env_value("PSX_NETPLAY"); value != nullptr && value[0] != '0') settings.enabled = 1;
  env_int("PSX_NET_SLOT", settings.slot);
  env_int("PSX_NET_SLOTS", settings.slots);
  env_int("PSX_NET_INPUT_PLAYER", settings.input_player);
  env_int("PSX_NET_DELAY", settings.delay);
  env_int("PSX_NET_PREDICTION", settings.prediction);
  if (const char* value = env_value("PSX_NET_SESSION_ID")) {
    settings.session_id = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
  }
  env_address("PSX_NET_BIND", settings.bind);
  env_address("PSX_NET_PEER", settings.peer);
  // A name outside the listed spellings, such as "Ice", matches neither test and leaves the
  // transport alone.
  if (const char* value = env_value("PSX_NET_TRANSPORT")) {
    if (equals_any(value, "ice", "ICE")) settings.transport = 1;
    if (equals_any(value, "lan", "LAN")) settings.transport = 2;
  }
  if (const char* value = env_value("PSX_NET_FORCE_TURN"); value != nullptr && value[0] != '0') settings.force_turn = 1;
  if (const char* value = env_value("PSX_NET_MODE")) {
    if (equals_any(value, "rollback", "rb")) settings.mode = 1;
    if (equals_any(value, "delay", "delay-sync")) settings.mode = 0;
  }
  env_on_off("PSX_NET_GUEST_MEMCARD", settings.guest_memcard);
  env_on_off("PSX_NET_HOST_SPECTATES", settings.host_spectates);
  // Has to follow the mode variable, or "rollback" there would undo the ban. It also drops a
  // rollback mode the record already held.
  if (profiles.allows_rollback() == 0) settings.mode = 0;
}
