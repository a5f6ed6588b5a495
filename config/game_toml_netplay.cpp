// [netplay]: the disc every peer must use and the shared-screen split view.
#include <fmt/format.h>
#include <toml.hpp>

#include <set>
#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

namespace {

// Reads the disc requirements for netplay and the settings of the split-screen view, and throws on
// combinations that make no sense together. Words and fingerprints are lowercased before they are
// stored or compared, so their case in the file does not matter. The view's aspect, renderer and
// state keys all depend on local_viewport, which is therefore read before them. A missing table
// leaves the configuration untouched.
std::string lower_string_or_empty(const toml::value& table, const std::string& key) {
  const toml::value* value = config_toml_find(table, key);
  return value ? config_ascii_lower(value->as_string().str) : std::string();
}

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// Works on the stored configuration, not on the TOML, so both the site list and the renderer must
// have been read before it is called. An empty list passes whatever the renderer is.
void check_width_sites(const GameConfig& config) {
  if (config.local_viewport_width_sites.empty()) return;
  if (config.local_viewport_renderer != "projection") {
    fail("[netplay] local_viewport_width_sites requires projection renderer");
  }
  if (config.local_viewport_width_sites.size() > 16) {
    fail("[netplay] local_viewport_width_sites supports at most 16 sites");
  }
  std::set<uint32_t> seen;
  for (uint32_t site : config.local_viewport_width_sites) {
    // The mask removes the segment and the two low bits, so alignment has to be tested on the
    // original address. 0x80012344 and 0xA0012344 both become 0x00012344, and the second is
    // reported as a duplicate.
    const uint32_t physical = site & 0x1FFFFFFCu;
    if ((site & 3u) != 0 || physical >= 0x800000u) {
      fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
    }
    if (!seen.insert(physical).second) fail("[netplay] duplicate local_viewport_width_sites address");
  }
}

}  // namespace

void game_toml_read_netplay(const GameTomlReading& reading, GameConfig& config) {
  const toml::value* found = config_toml_find(reading.root, "netplay");
  if (!found) return;
  const toml::value& netplay = *found;

  config.content_negotiation = config_toml_bool_or(netplay, "content_negotiation", false);
  config.require_cue = config_toml_bool_or(netplay, "require_cue", false);
  if (const toml::value* tracks = config_toml_find(netplay, "required_tracks")) {
    config.required_tracks = static_cast<int32_t>(tracks->as_integer());
  }
  if (const toml::value* leadout = config_toml_find(netplay, "required_leadout_lba")) {
    config.required_leadout_lba = static_cast<int32_t>(leadout->as_integer());
    // Presence is recorded separately, so that no sector number has to stand for "not required".
    config.has_required_leadout_lba = true;
  }
  config.required_disc_fp = lower_string_or_empty(netplay, "required_disc_fp");
  if (const toml::value* fps = config_toml_find(netplay, "required_disc_fps")) {
    for (const toml::value& fp : fps->as_array()) {
      config.required_disc_fps.push_back(config_ascii_lower(fp.as_string().str));
    }
  }

  config.local_viewport = lower_string_or_empty(netplay, "local_viewport");
  // Absent and empty text both mean no split view, and the keys below test for this with empty().
  if (!config.local_viewport.empty() && config.local_viewport != "vertical_split") {
    fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", config.local_viewport));
  }

  config.local_viewport_aspect = lower_string_or_empty(netplay, "local_viewport_aspect");
  const std::string& aspect = config.local_viewport_aspect;
  if (!aspect.empty()) {
    if (aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive") {
      fail(fmt::format(
          "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'", aspect));
    }
    // An aspect without a split view is refused rather than silently ignored.
    if (config.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
  }

  if (const toml::value* sites = config_toml_find(netplay, "local_viewport_width_sites")) {
    config_toml_append_hex_list(*sites, "netplay.local_viewport_width_sites",
                                config.local_viewport_width_sites);
  }

  if (const toml::value* renderer = config_toml_find(netplay, "local_viewport_renderer")) {
    // Without this key the field keeps its earlier value and skips the word check, though the
    // width-site check still looks at it.
    config.local_viewport_renderer = config_ascii_lower(renderer->as_string().str);
    if (config.local_viewport_renderer != "native_wide" &&
        config.local_viewport_renderer != "projection") {
      fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                       config.local_viewport_renderer));
    }
    if (config.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
  }

  // The sites are read before the renderer, so this waits until both are in place.
  check_width_sites(config);

  const toml::value* state_addr = config_toml_find(netplay, "local_viewport_state_addr");
  const toml::value* state_values = config_toml_find(netplay, "local_viewport_state_values");
  // Negating each pointer turns it into "absent", so the comparison is true when exactly one of
  // the two keys is given.
  if (!state_addr != !state_values) {
    fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
  }
  if (state_addr) {
    if (config.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
    config.local_viewport_state_addr =
        config_parse_hex_field(state_addr->as_string().str, "netplay.local_viewport_state_addr");
    config_toml_append_hex_list(*state_values, "netplay.local_viewport_state_values",
                                config.local_viewport_state_values);
    // The key may be present with an empty array, which the pairing test above cannot notice. An
    // address with no values to compare against would be meaningless.
    if (config.local_viewport_state_values.empty()) {
      fail("[netplay] local_viewport_state_values must not be empty");
    }
  }
}
