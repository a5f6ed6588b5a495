// game.toml [runtime]: the game's defaults for start-up, BIOS, disc loading
// and overlay compilation, with the warm CD routes.
#include <fmt/format.h>
#include <toml.hpp>

#include <string>
#include <vector>

#include "config/config_parse.h"
#include "config/game_defaults_keys.h"
#include "config/game_defaults_reader.h"
#include "platform/print.h"

namespace {

// Turns the [runtime] table of game.toml into fields of GameSettingsDefaults.
// config_read_runtime_defaults goes through the keys one after another: an absent key leaves its
// field as it was, and a present one is range-checked where a range applies and then stored.
// Values that break a rule go to config_refuse, and later statements rely on that call not
// returning. Warm CD routes take a longer path, through read_warm_routes into
// config_read_warm_cd_routes, which appends to the list in the settings, so a new route is
// compared with those stored before it.
constexpr const char* kRoutesName = "[[runtime.warm_cd_routes]]";
// The refusal texts spell out 1..16 here and 1..64 for the LBAs of one route, so a change to
// either limit needs its text changed as well.
constexpr size_t kMaxRoutes = 16;
constexpr size_t kMaxRouteLbas = 64;
// Equal to the largest int32_t, so an LBA that passes the range test survives the cast to the
// 32-bit fields unchanged.
constexpr int64_t kMaxLba = 0x7FFFFFFF;

void read_controller(GameSettingsDefaults& s, const toml::value& section) {
  const toml::value* value = config_toml_find(section, "controller");
  if (!value) return;
  // Lowering comes before the comparison, so "DualShock" is accepted and stored as "dualshock".
  // The refusal therefore quotes the lowered text, not the user's spelling.
  const std::string lowered = config_ascii_lower(value->as_string().str);
  if (lowered != "digital" && lowered != "dualshock")
    config_refuse(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", lowered));
  s.controller = lowered;
  s.has_controller = true;
}

// The capture folder stays a relative path inside the project.
void check_capture_dir(const std::string& text) {
  constexpr const char* kField = "runtime.overlay_capture_persist_dir";
  if (text.find('\0') != std::string::npos) config_refuse(fmt::format("{} must not contain a NUL byte", kField));
  // A backslash counts as a root on every platform, so the same game.toml is judged alike wherever
  // it is read.
  const bool rooted = !text.empty() && (text[0] == '/' || text[0] == '\\');
  // The letter and colon are enough: "C:captures" is refused even without a slash, because it
  // names a drive and not a folder below the project.
  const bool drive =
      text.size() >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) && text[1] == ':';
  if (rooted || drive) config_refuse(fmt::format("{} must be project-relative", kField));
  size_t start = 0;
  // Walks the pieces between slashes of either kind. "a/../b" gives "a" and then "..", which is
  // refused, while "a..b" is a single piece and passes. After a trailing slash start equals the
  // text's length, which substr still accepts, and the last piece is empty. An empty text also
  // passes as one empty piece.
  for (;;) {
    const size_t end = text.find_first_of("/\\", start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece == "..") config_refuse(fmt::format("{} must stay inside the project", kField));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void read_region_floor(GameSettingsDefaults& s, const toml::value& value) {
  constexpr const char* kMessage =
      "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): {}";
  uint32_t floor = 0;
  // A string is parsed as hex, while a TOML integer is taken as it is. Both forms then go through
  // the same physical range test.
  if (value.is_string()) {
    floor = config_parse_hex_field(value.as_string().str, "runtime.overlay_region_floor");
  } else {
    const int64_t number = value.as_integer();
    // Tested on 64 bits before the cast, since a negative or oversized number would otherwise wrap
    // into a plausible 32-bit address.
    if (number < 0 || number > 0xFFFFFFFFLL) config_refuse(fmt::format(fmt::runtime(kMessage), number));
    floor = static_cast<uint32_t>(number);
  }
  // Dropping the top three bits removes the segment prefix: 0x80010000 becomes 0x10000 and passes,
  // 0x80008000 becomes 0x8000 and is refused.
  const uint32_t physical = floor & 0x1FFFFFFFu;
  if (physical < 0x10000u || physical > 0x7FFFFFu)
    config_refuse(fmt::format(fmt::runtime(kMessage), fmt::format("0x{:08X}", floor)));
  // The floor is stored as written, prefix included. Only the test uses the physical form, so a
  // reader of this field must mask it before comparing physical addresses.
  s.overlay_region_floor = floor;
  s.has_overlay_region_floor = true;
}

void read_warm_routes(GameSettingsDefaults& s, const toml::value& section) {
  // The older single table is read first, so its route leads the list and the array entries below
  // are checked for duplicates against it.
  if (const toml::value* route = config_toml_find(section, "warm_cd_route")) {
    platform_print_text(PlatformStream::err,
                        "varnlode: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    config_read_warm_cd_routes(s, *route, "[runtime.warm_cd_route]");
  }
  const toml::value* routes = config_toml_find(section, "warm_cd_routes");
  if (!routes) return;
  // Leaving the key out is fine, but an empty array is refused. The is_array test must stay first,
  // because as_array fails on any other type.
  if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > kMaxRoutes)
    config_refuse(fmt::format("{} must contain 1..16 routes", kRoutesName));
  const toml::array& entries = routes->as_array();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].is_table()) config_refuse(fmt::format("{} entries must be tables", kRoutesName));
    // The entry index in the name counts from 0, so the second table is reported as entry 1.
    config_read_warm_cd_routes(s, entries[i], fmt::format("{} entry {}", kRoutesName, i));
  }
}

}  // namespace

// Builds the route in a local object and appends it only after the last check, so a refused route
// never reaches the settings. The name argument serves only to start the messages.
void config_read_warm_cd_routes(GameSettingsDefaults& settings, const toml::value& route, const std::string& name) {
  const toml::value* arm = config_toml_find(route, "arm_lba");
  const toml::value* lbas_value = config_toml_find(route, "lbas");
  if (!arm || !lbas_value) config_refuse(name + " arm_lba and lbas are required");
  const int64_t arm_lba = arm->as_integer();
  if (arm_lba < 0 || arm_lba > kMaxLba) config_refuse(fmt::format("{} arm_lba out of range: {}", name, arm_lba));
  // The LBAs are fetched as 64-bit integers so that the range test in the loop sees the full
  // number before it is narrowed.
  const auto lbas = toml::get<std::vector<int64_t>>(*lbas_value);
  if (lbas.empty() || lbas.size() > kMaxRouteLbas) config_refuse(name + " lbas must contain 1..64 entries");
  WarmCdRouteConfig config;
  config.arm_lba = static_cast<int32_t>(arm_lba);
  for (const int64_t lba : lbas) {
    if (lba < 0 || lba > kMaxLba) config_refuse(fmt::format("{} LBA out of range: {}", name, lba));
    config.lbas.push_back(static_cast<int32_t>(lba));
  }
  // Optional: without this key the route keeps the initial value from WarmCdRouteConfig.
  if (const toml::value* budget = config_toml_find(route, "instant_max_per_frame")) {
    const int64_t sectors = budget->as_integer();
    if (sectors < 1 || sectors > 4096)
      config_refuse(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", name, sectors));
    config.instant_max_per_frame = static_cast<int32_t>(sectors);
  }
  // Two routes clash when both the arm LBA and the first LBA agree, whatever follows. Arm 100 with
  // 200, 201 clashes with arm 100 with 200, 300, but not with arm 100 with 201, 200. front() has
  // an element to read because empty lists were refused above.
  for (const WarmCdRouteConfig& known : settings.warm_cd_routes) {
    if (known.arm_lba == config.arm_lba && known.lbas.front() == config.lbas.front())
      config_refuse(
          fmt::format("{} duplicates route arm {} / first LBA {}", name, config.arm_lba, config.lbas.front()));
  }
  settings.warm_cd_routes.push_back(std::move(config));
}

void config_read_runtime_defaults(GameSettingsDefaults& s, const toml::value& section,
                                  const std::filesystem::path& project_root) {
  if (const toml::value* value = config_toml_find(section, "language")) s.language = value->as_string().str;
  if (const toml::value* value = config_toml_find(section, "debug_port")) {
    const int64_t port = value->as_integer();
    // Port 0 is accepted, and has_debug_port tells a configured 0 apart from a missing key.
    if (port < 0 || port > 65535) config_refuse(fmt::format("[runtime] debug_port out of range (0..65535): {}", port));
    s.debug_port = static_cast<uint16_t>(port);
    s.has_debug_port = true;
  }
  if (const toml::value* value = config_toml_find(section, "window_title")) {
    s.window_title = value->as_string().str;
    s.has_window_title = true;
  }
  read_controller(s, section);
  if (const toml::value* value = config_toml_find(section, "memcard_dir")) {
    // Joined with operator/, so a relative folder lands below the project root, while an absolute
    // path replaces the root entirely.
    s.memcard_dir = project_root / std::filesystem::path(value->as_string().str);
    s.has_memcard_dir = true;
  }
  if (const toml::value* value = config_toml_find(section, "disc_speed")) {
    s.disc_speed = value->as_string().str;
    s.has_disc_speed = true;
  }
  if (const toml::value* value = config_toml_find(section, "instant_max_per_frame")) {
    const int64_t sectors = value->as_integer();
    if (sectors < 1 || sectors > 4096)
      config_refuse(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", sectors));
    s.instant_max_per_frame = static_cast<int32_t>(sectors);
    s.has_instant_max_per_frame = true;
  }
  read_warm_routes(s, section);
  config_read_bool_key(section, "fast_boot", s.fast_boot);
  config_read_bool_key(section, "openbios", s.openbios);
  config_read_bool_key(section, "bios_hle", s.bios_hle);
  config_read_bool_key(section, "bios_hle_keep_intro", s.bios_hle_keep_intro);
  config_read_bool_key(section, "hide_hidden_mod_features", s.hide_hidden_mod_features);
  config_read_bool_key(section, "hle_scheduler", s.hle_scheduler);
  config_read_bool_key(section, "overlay_cache", s.overlay_cache);
  config_read_bool_key(section, "overlay_capture_history", s.overlay_capture_history);
  if (const toml::value* value = config_toml_find(section, "overlay_capture_persist_dir")) {
    s.overlay_capture_persist_dir = value->as_string().str;
    // Checked here, and not where the folder is used, so a bad path is refused while the settings
    // are read.
    check_capture_dir(s.overlay_capture_persist_dir);
  }
  config_read_bool_key(section, "turbo_loads", s.turbo_loads, &s.has_turbo_loads);
  config_read_bool_key(section, "offer_turbo_loads", s.offer_turbo_loads, &s.has_offer_turbo_loads);
  config_read_bool_key(section, "turbo_audio_sink", s.turbo_audio_sink);
  config_read_bool_key(section, "idle_skip", s.idle_skip);
  if (const toml::value* value = config_toml_find(section, "overlay_autocompile_cmd")) {
    s.overlay_autocompile_cmd = value->as_string().str;
    // An empty command counts as not configured: the text is stored, but the flag stays false. The
    // tcc variant below follows the same rule.
    s.has_overlay_autocompile_cmd = !s.overlay_autocompile_cmd.empty();
  }
  if (const toml::value* value = config_toml_find(section, "overlay_autocompile_cmd_tcc")) {
    s.overlay_autocompile_cmd_tcc = value->as_string().str;
    s.has_overlay_autocompile_cmd_tcc = !s.overlay_autocompile_cmd_tcc.empty();
  }
  if (const toml::value* value = config_toml_find(section, "overlay_backend"))
    s.overlay_backend = value->as_string().str;
  if (const toml::value* value = config_toml_find(section, "overlay_region_floor")) read_region_floor(s, *value);
  if (const toml::value* value = config_toml_find(section, "overlay_native_block")) {
    // Entries are appended, so blocks already in the settings are kept, and duplicates are not
    // filtered.
    for (const std::string& text : toml::get<std::vector<std::string>>(*value))
      s.overlay_native_block.push_back(config_parse_hex_field(text, "runtime.overlay_native_block"));
  }
}
