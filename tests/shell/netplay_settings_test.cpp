/*
 * Checks how netplay settings build up in one NetplaySessionSettings record: defaults first, then
 * environment variables, then command-line switches, with a later stage overwriting what an
 * earlier one wrote. The fixture unsets the variables before a test body runs, and from_env sets a
 * single one over a chosen starting record and hands back the result. The starting record matters:
 * only a non-default one can tell a value that was written from one that was left alone. The last
 * test adds a profile registry, which can turn a requested rollback mode back off.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/launch_options.h"
#include "shell/netplay_profile.h"
#include "shell/netplay_settings.h"
#include "tests/platform/scratch.h"

namespace {

// Every variable the settings read, unset for each test.
const char* const kNetplayVariables[] = {
    "PSX_NETPLAY",          "PSX_NET_SLOT",         "PSX_NET_SLOTS",          "PSX_NET_INPUT_PLAYER",
    "PSX_NET_DELAY",        "PSX_NET_PREDICTION",   "PSX_NET_SESSION_ID",     "PSX_NET_BIND",
    "PSX_NET_PEER",         "PSX_NET_TRANSPORT",    "PSX_NET_FORCE_TURN",     "PSX_NET_MODE",
    "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES", "PSX_HEADLESS"};

// Keeps a PSX_NET_* value in the developer's own shell from changing a result. A variable the
// settings newly read has to be added to kNetplayVariables as well.
class NetplaySettings : public testing::Test {
 protected:
  NetplaySettings() {
    for (const char* name : kNetplayVariables) cleared_.emplace_back(std::make_unique<ScopedEnv>(name, nullptr));
  }
  // A member and not a local of the constructor, because the overrides must last through the test
  // body.
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

// Takes start by value, so a caller can pass the same record many times without an earlier call's
// changes showing in it.
NetplaySessionSettings from_env(const char* name, const char* value,
                                NetplaySessionSettings start = NetplaySessionSettings{}) {
  ScopedEnv env(name, value);
  shell_netplay_settings_from_env(start);
  return start;
}

TEST_F(NetplaySettings, DefaultsAndNullRecord) {
  NetplaySessionSettings settings;
  // Other values go in first, so the checks below see what the call writes and not the member
  // initialisers.
  settings.enabled = 1;
  settings.bind = "x";
  settings.identity = "abc";
  shell_netplay_settings_defaults(&settings);
  EXPECT_EQ(settings.enabled, 0);
  EXPECT_EQ(settings.slots, 2);
  EXPECT_EQ(settings.input_player, -1);
  EXPECT_EQ(settings.delay, 2);
  EXPECT_EQ(settings.prediction, 4);
  EXPECT_EQ(settings.session_id, 1u);
  EXPECT_EQ(settings.bind, "0.0.0.0:7777");
  EXPECT_EQ(settings.peer, "");
  EXPECT_EQ(settings.identity, "");
  // A null record must be accepted; the only thing to check is that the call returns.
  shell_netplay_settings_defaults(nullptr);
}

TEST_F(NetplaySettings, NothingSetChangesNothing) {
  NetplaySessionSettings settings;
  settings.slot = 5;
  shell_netplay_settings_from_env(settings);
  EXPECT_EQ(settings.slot, 5);
  EXPECT_EQ(settings.bind, "0.0.0.0:7777");
  // An empty value counts as unset.
  EXPECT_EQ(from_env("PSX_NET_BIND", "").bind, "0.0.0.0:7777");
  EXPECT_EQ(from_env("PSX_NET_DELAY", "").delay, 2);
}

struct IntCase {
  const char* name;
  const char* value;
  // Pointer to the member a row checks, which lets one loop cover differently named settings.
  int32_t NetplaySessionSettings::* field;
  int32_t expected;
};

TEST_F(NetplaySettings, NumbersAndSwitchesFromTheEnvironment) {
  // The delay default is 2, so "soon" giving 0 shows that text without digits is written as 0, not
  // ignored. Transport names match by exact spelling: ice and ICE give 1, while Lan, and ice with
  // a trailing blank, leave 0.
  const IntCase cases[] = {
      {"PSX_NETPLAY", "yes", &NetplaySessionSettings::enabled, 1},
      {"PSX_NETPLAY", "1", &NetplaySessionSettings::enabled, 1},
      {"PSX_NET_SLOT", "1", &NetplaySessionSettings::slot, 1},
      {"PSX_NET_SLOTS", "7", &NetplaySessionSettings::slots, 7},
      {"PSX_NET_INPUT_PLAYER", "-1", &NetplaySessionSettings::input_player, -1},
      {"PSX_NET_INPUT_PLAYER", "1", &NetplaySessionSettings::input_player, 1},
      // Leading digits only, and no range check.
      {"PSX_NET_DELAY", "12frames", &NetplaySessionSettings::delay, 12},
      {"PSX_NET_DELAY", "-40", &NetplaySessionSettings::delay, -40},
      {"PSX_NET_DELAY", "soon", &NetplaySessionSettings::delay, 0},
      {"PSX_NET_PREDICTION", "9000", &NetplaySessionSettings::prediction, 9000},
      {"PSX_NET_TRANSPORT", "ice", &NetplaySessionSettings::transport, 1},
      {"PSX_NET_TRANSPORT", "ICE", &NetplaySessionSettings::transport, 1},
      {"PSX_NET_TRANSPORT", "LAN", &NetplaySessionSettings::transport, 2},
      {"PSX_NET_TRANSPORT", "Lan", &NetplaySessionSettings::transport, 0},
      {"PSX_NET_TRANSPORT", "ice ", &NetplaySessionSettings::transport, 0},
      {"PSX_NET_FORCE_TURN", "on", &NetplaySessionSettings::force_turn, 1},
      {"PSX_NET_FORCE_TURN", "0", &NetplaySessionSettings::force_turn, 0},
      {"PSX_NET_MODE", "rb", &NetplaySessionSettings::mode, 1},
      {"PSX_NET_MODE", "rollback", &NetplaySessionSettings::mode, 1},
      {"PSX_NET_MODE", "Rollback", &NetplaySessionSettings::mode, 0},
      {"PSX_NET_GUEST_MEMCARD", "1", &NetplaySessionSettings::guest_memcard, 1},
      {"PSX_NET_HOST_SPECTATES", "true", &NetplaySessionSettings::host_spectates, 1},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(from_env(c.name, c.value).*c.field, c.expected) << c.name << "=" << c.value;
  }
}

TEST_F(NetplaySettings, ZeroNeverClearsTheRequestButClearsTheOnOffFields) {
  NetplaySessionSettings on;
  on.enabled = 1;
  on.force_turn = 1;
  on.guest_memcard = 1;
  on.host_spectates = 1;
  on.mode = 1;
  on.transport = 2;
  // PSX_NETPLAY can only switch netplay on: "0" leaves 1 at 1 and 0 at 0. PSX_NET_FORCE_TURN
  // behaves the same way, unlike the memory card and spectator variables, where "0" overwrites the
  // 1.
  EXPECT_EQ(from_env("PSX_NETPLAY", "0", on).enabled, 1);
  EXPECT_EQ(from_env("PSX_NETPLAY", "0").enabled, 0);
  EXPECT_EQ(from_env("PSX_NET_FORCE_TURN", "0", on).force_turn, 1);
  EXPECT_EQ(from_env("PSX_NET_GUEST_MEMCARD", "0", on).guest_memcard, 0);
  EXPECT_EQ(from_env("PSX_NET_HOST_SPECTATES", "0", on).host_spectates, 0);
  EXPECT_EQ(from_env("PSX_NET_MODE", "delay-sync", on).mode, 0);
  EXPECT_EQ(from_env("PSX_NET_MODE", "delay", on).mode, 0);
  // An unknown mode or transport name keeps the earlier value, whereas the two delay spellings
  // above really write 0.
  EXPECT_EQ(from_env("PSX_NET_MODE", "fast", on).mode, 1);
  EXPECT_EQ(from_env("PSX_NET_TRANSPORT", "udp", on).transport, 2);
}

TEST_F(NetplaySettings, SessionIdAndAddresses) {
  // 4000000000 is above the int32_t maximum of 2147483647, so the id has to be parsed as unsigned.
  EXPECT_EQ(from_env("PSX_NET_SESSION_ID", "4000000000").session_id, 4000000000u);
  EXPECT_EQ(from_env("PSX_NET_PEER", "192.0.2.7:7000").peer, "192.0.2.7:7000");
  // Addresses are cut to 63 characters, so 80 go in and the first 63 come out.
  const std::string long_bind(80, 'b');
  EXPECT_EQ(from_env("PSX_NET_BIND", long_bind.c_str()).bind, std::string(63, 'b'));
  EXPECT_EQ(from_env("PSX_NET_PEER", long_bind.c_str()).peer, std::string(63, 'b'));
}

// The command line comes after the environment and wins.
TEST_F(NetplaySettings, CommandLineSwitchesOverTheEnvironment) {
  ScopedEnv delay("PSX_NET_DELAY", "5");
  ScopedEnv bind("PSX_NET_BIND", "10.0.0.1:1");
  NetplaySessionSettings settings;
  shell_netplay_settings_from_env(settings);
  LaunchOptions options;
  LaunchFlags flags;
  const std::string long_peer(70, 'p');
  // Has to run after the environment is read, since both write the same record. The delay of 5
  // becomes 3, while bind has no switch here and keeps its environment value.
  shell_parse_command_line({"varnlode", "--net-delay", "3", "--net-peer", long_peer, "--net-session-id", "9"}, options,
                           settings, flags);
  EXPECT_EQ(settings.enabled, 1);
  EXPECT_EQ(settings.delay, 3);
  EXPECT_EQ(settings.bind, "10.0.0.1:1");
  EXPECT_EQ(settings.peer, std::string(63, 'p'));
  EXPECT_EQ(settings.session_id, 9u);
}

}  // namespace

namespace {

TEST_F(NetplaySettings, ProfileWithoutRollbackKeepsDelaySync) {
  ScopedEnv mode("PSX_NET_MODE", "rb");
  // Declared before the registry so that it outlives it: the registry works with this very object,
  // as the later change to rollback_allowed shows.
  TitleNetplayProfile profile;
  profile.id = "t";
  profile.name = "Title";
  NetplayProfileRegistry profiles;
  NetplaySessionSettings settings;
  shell_netplay_settings_from_env(settings, profiles);
  EXPECT_EQ(settings.mode, 1);
  ASSERT_EQ(profiles.register_profile(&profile), 1);
  // With a profile registered that does not allow rollback, the "rb" request ends as mode 0; with
  // the empty registry above it stayed 1.
  shell_netplay_settings_from_env(settings, profiles);
  EXPECT_EQ(settings.mode, 0);
  profile.rollback_allowed = 1;
  shell_netplay_settings_from_env(settings, profiles);
  EXPECT_EQ(settings.mode, 1);
}

}  // namespace
