// The built-in appliers against recording fakes of the host services and
// policy setters, the resolution override, and the plugin audit.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/core.h"
#include "modpkg/builtin_internal.h"
#include "modpkg/modpkg.h"
#include "platform/print.h"
#include "tests/modpkg/mods_fixture.h"

using namespace VarnlodeV4;
using namespace mods_test;

namespace {

// Option values by "package/feature/option"; the running binding's under "current/option".
std::map<std::string, std::string> g_values;
// One line of text per setter call, oldest first: a short name for the setter, then its arguments
// in order.
std::vector<std::string> g_calls;

// Gives 0 and an empty buffer for a missing key, an empty value or one that does not fit with its
// terminator; a long value is never cut short. The buffer needs room for at least one byte, as the
// terminator is written first.
int give(const std::string& key, char* buffer, size_t size) {
  buffer[0] = 0;
  const auto found = g_values.find(key);
  if (found == g_values.end() || found->second.empty() || found->second.size() + 1 > size) return 0;
  std::memcpy(buffer, found->second.c_str(), found->second.size() + 1);
  return 1;
}

// Returns the last setter call, or an empty string if the applier made none. The applier's own
// result is dropped, and earlier calls remain visible only in g_calls.
std::string run(int (*applier)()) {
  g_calls.clear();
  applier();
  return g_calls.empty() ? std::string() : g_calls.back();
}

int feature_option(const char* package, const char* feature, const char* option, char* buffer, size_t size) {
  return give(std::string(package) + "/" + feature + "/" + option, buffer, size);
}
int current_feature_option(const char* option, char* buffer, size_t size) {
  return give(std::string("current/") + option, buffer, size);
}
// Resource paths share g_values with the options but have a "resource/" part in the key, so a
// resource and an option of the same name stay apart.
int current_texture_pack(const char* resource, char* buffer, size_t size) {
  return give(std::string("current/resource/") + resource, buffer, size);
}
int apply_hd_textures(const char* resource, int replacements, int dump) {
  g_calls.push_back(std::string("hd ") + resource + " " + std::to_string(replacements) + " " + std::to_string(dump));
  return 1;
}
int select_load_accel(uint32_t multiplier, uint32_t release) {
  g_calls.push_back("load " + std::to_string(multiplier) + " " + std::to_string(release));
  return 1;
}
int select_disc_speed(uint32_t divisor, uint32_t budget) {
  g_calls.push_back("disc " + std::to_string(divisor) + " " + std::to_string(budget));
  return 1;
}
int select_bezel(const char* path) {
  g_calls.push_back(std::string("bezel ") + path);
  return 1;
}
int32_t set_8mb_ram(int32_t flag) {
  g_calls.push_back("8mb " + std::to_string(flag));
  return 1;
}
void pgxp_request(int enabled, int cpu_mode, int culling) {
  g_calls.push_back("pgxp " + std::to_string(enabled) + " " + std::to_string(cpu_mode) + " " + std::to_string(culling));
}

// Designated initializers must follow the order in which ModApplierHost declares its fields, so a
// new fake goes at the place of its field.
constexpr ModApplierHost kRecordingHost = {
    .feature_option = feature_option,
    .current_feature_option = current_feature_option,
    .current_texture_pack = current_texture_pack,
    .apply_hd_textures = apply_hd_textures,
    .select_load_accel = select_load_accel,
    .select_disc_speed = select_disc_speed,
    .select_bezel = select_bezel,
    .set_8mb_ram = set_8mb_ram,
    .pgxp_request = pgxp_request,
};

// The appliers call the recording fakes for the test's life.
class BuiltinApplierTest : public testing::Test {
 protected:
  // The host is shared by the whole process. The swap hands back the one it replaces, which is
  // kept here and reinstalled by the destructor, so that tests without this fixture get the real
  // services.
  BuiltinApplierTest() : real_(mods_swap_applier_host(kRecordingHost)) {}
  ~BuiltinApplierTest() override { mods_swap_applier_host(real_); }

 private:
  ModApplierHost real_;
};

}  // namespace

TEST_F(BuiltinApplierTest, ReadsIntegersLikeTheShellExpects) {
  // 4 is the fallback. A leading zero does not mean octal, and a leading space or plus is
  // accepted, but trailing text, zero, a negative number or no digits at all give the fallback. A
  // number too large for int is held at 2147483647.
  const std::pair<const char*, int> cases[] = {{"8", 8},  {"08", 8},  {" 8", 8},  {"+8", 8},  {"8x", 4},
                                               {"0", 4},  {"-3", 4},  {"", 4},    {"x", 4},   {"99999999999", 2147483647}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(mods_applier_integer(text, 4), expected) << text;
}

TEST_F(BuiltinApplierTest, HandsOptionsToThePolicySetters) {
  const std::string fast = "psx.enhancement.fast-loading/fast-loading/";
  const std::string cd = "psx.enhancement.cd-speed/cd-speed/";
  // The fixture does not empty this global map, so the defaults checked next depend on clearing it
  // here. From then on values pile up from step to step.
  g_values.clear();
  EXPECT_EQ(run(mods_builtin_fast_loading), "load 4 0");
  g_values[fast + "multiplier"] = "08";
  EXPECT_EQ(run(mods_builtin_fast_loading), "load 8 0");
  g_values[fast + "uncapped"] = "TRUE";
  // Only the lower-case "true" switches the option on; "TRUE" leaves the multiplier in force.
  EXPECT_EQ(run(mods_builtin_fast_loading), "load 8 0");
  g_values[fast + "uncapped"] = "true";
  // Uncapped is sent as multiplier 0 and overrides the stored 8.
  EXPECT_EQ(run(mods_builtin_fast_loading), "load 0 0");
  g_values[fast + "uncapped"] = "false";
  g_values[fast + "multiplier"] = "99999999999";
  EXPECT_EQ(run(mods_builtin_fast_loading), "load 2147483647 0");

  EXPECT_EQ(run(mods_builtin_cd_speed), "disc 4 0");
  g_values[cd + "instant"] = "true";
  // Instant is sent as divisor 0 together with a budget, 32 unless instant_budget is set. Without
  // instant the budget is 0.
  EXPECT_EQ(run(mods_builtin_cd_speed), "disc 0 32");
  g_values[cd + "instant_budget"] = "300";
  EXPECT_EQ(run(mods_builtin_cd_speed), "disc 0 300");

  g_values["psx.enhancement.pgxp/pgxp/culling"] = "true";
  EXPECT_EQ(run(mods_builtin_pgxp), "pgxp 1 0 1");
  EXPECT_EQ(run(mods_builtin_8mb_ram), "8mb 1");

  // This applier reads the running binding's "current/" values, not a fixed package. With nothing
  // set, replacements are on and dump is off.
  EXPECT_EQ(run(mods_builtin_hd_textures), "hd pack 1 0");
  g_values["current/replacements"] = "false";
  g_values["current/dump"] = "true";
  EXPECT_EQ(run(mods_builtin_hd_textures), "hd pack 0 1");
  // 16 characters need 17 bytes with the terminator, so give() refuses the value and the applier
  // falls back to its default, while dump keeps its stored "true".
  g_values["current/replacements"] = std::string(16, 'x');  // too long to read: stays on
  EXPECT_EQ(run(mods_builtin_hd_textures), "hd pack 1 1");

  // With no artwork chosen the setter must not be called at all, which run() shows as an empty
  // string. The printed line is then the only sign, so the capture has to start before the applier
  // runs.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(mods_builtin_bezel), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "varnlode: bezel artwork enabled with no image selected\n");
  g_values["current/resource/artwork"] = "/art/bezel.png";
  EXPECT_EQ(run(mods_builtin_bezel), "bezel /art/bezel.png");
}

TEST_F(BuiltinApplierTest, RegistersTheSixPluginsAndTheOverride) {
  EXPECT_EQ(mods_registered_plugin_ids(),
            (std::vector<std::string>{"psx.8mb-ram", "psx.bezel", "psx.cd-speed", "psx.fast-loading", "psx.hd-textures",
                                      "psx.pgxp"}));
  // The boot call does not go through run(), so the log is emptied by hand.
  g_calls.clear();
  mods_plugin_on_boot("psx.8mb-ram");
  EXPECT_EQ(g_calls, std::vector<std::string>{"8mb 1"});

  // 0 and both ends of the range 120 to 8192 are accepted. The three refused values must leave the
  // last accepted one, 8192, in place.
  for (const uint32_t ok : {0u, 120u, 8192u}) EXPECT_EQ(mods_set_resolution_override(ok), 1);
  for (const uint32_t bad : {1u, 119u, 8193u}) EXPECT_EQ(mods_set_resolution_override(bad), 0);
  EXPECT_EQ(mods_resolution_override(), 8192u);
  mods_clear_resolution_override();
  // A cleared override reads as 0, the same as one set to 0.
  EXPECT_EQ(mods_resolution_override(), 0u);
}

// A plain TEST without the fixture, so the boot call reaches the real memory map. The 2 MB setting
// is chosen first so that the 1 can only come from the plugin, and again at the end so that later
// tests do not run with 8 MB.
TEST(BuiltinApplierHostTest, WithNoSwapTheRealServicesAnswer) {
  psx_mem_use_2mb_ram();
  mods_plugin_on_boot("psx.8mb-ram");
  EXPECT_EQ(psx_memory_map.select_8mb, 1);
  psx_mem_use_2mb_ram();
}

TEST(PluginAuditTest, ChecksPackageFoldersAgainstTheRegistry) {
  ModsFixture fixture;
  std::string plugins = "[[feature]]\nid = \"f\"\nname = \"F\"\n";
  // Eight entries but seven different ids, as psx.bezel comes twice. The audit must count it once
  // and still pass with "not.registered", which has no plugin behind it.
  for (const char* id : {"psx.8mb-ram", "psx.bezel", "psx.cd-speed", "psx.fast-loading", "psx.hd-textures", "psx.pgxp",
                         "not.registered", "psx.bezel"})
    plugins += std::string("[[plugin]]\nfeature = \"f\"\nid = \"") + id + "\"\n";
  ManifestText all;
  all.tables = plugins;
  const fs::path set = fixture.base() / "set";
  // Lies two folders down, so the audit has to search below the folder it is given. The
  // capitalised Manifest.toml beside it must not count, which keeps the total at one manifest.
  write_file(set / "deep" / "a" / "manifest.toml", all.str());
  write_file(set / "b" / "Manifest.toml", "not read");

  {
    // The inner block ends this capture before the next one begins.
    VarnlodeV4::PrintCapture capture;
    EXPECT_EQ(mods_report_plugin_audit({set}), 0);
    EXPECT_EQ(capture.text(PlatformStream::out),
              "mod plugin audit: 1 manifest(s), 7 declared id(s), 6 registered id(s)\nmod plugin audit: PASS\n");
  }

  VarnlodeV4::PrintCapture capture;
  // With no folders to search, the six registered ids are all undeclared, which fails the audit
  // and returns 1. The rfind from position 0 that follows tests for a prefix.
  EXPECT_EQ(mods_report_plugin_audit({}), 1);
  const std::string none = capture.text(PlatformStream::out);
  EXPECT_EQ(none.rfind("mod plugin audit: 0 manifest(s), 0 declared id(s), 6 registered id(s)\n"
                       "  UNDECLARED (can never run): psx.8mb-ram\n  UNDECLARED (can never run): psx.bezel\n",
                       0),
            0u)
      << none;
  EXPECT_NE(none.find("mod plugin audit: FAIL\n"), std::string::npos);

  // A manifest that cannot be read adds an error and is not counted. The good one still declares
  // the registered ids, so undeclared stays empty. A path to a file in place of a folder is an
  // error too.
  write_file(set / "c" / "manifest.toml", "format_version = 1\n");
  const ModPluginAudit audit = mods_audit_plugins({set, set / "b" / "Manifest.toml"});
  EXPECT_EQ(audit.manifests, 1u);
  ASSERT_EQ(audit.errors.size(), 2u);
  EXPECT_EQ(audit.errors[0].rfind((set / "c" / "manifest.toml").string() + ": ", 0), 0u);
  EXPECT_EQ(audit.errors[1], (set / "b" / "Manifest.toml").string() + ": not a directory");
  EXPECT_TRUE(audit.undeclared.empty());
}
