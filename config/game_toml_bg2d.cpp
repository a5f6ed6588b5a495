// [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome].
#include <fmt/format.h>
#include <toml.hpp>

#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

// Absence gives 0 and not an error. A present value must be a TOML string: as_string throws on a
// bare number.
uint32_t config_read_bg2d_hex(const toml::value& bg2d, const std::string& key) {
  const toml::value* value = config_toml_find(bg2d, key);
  return value ? config_parse_hex_field(value->as_string().str, "widescreen.bg2d." + key) : 0;
}

// The range is checked on the 64-bit number before narrowing, so 4294967296 is refused instead of
// turning into 0. The fallback is returned without any check.
uint32_t config_read_bg2d_positive(const toml::value& bg2d, const std::string& key, uint32_t fallback) {
  const toml::value* value = config_toml_find(bg2d, key);
  if (!value) return fallback;
  const int64_t number = value->as_integer();
  if (number < 1 || number > 0xFFFFFFFFll) {
    throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
  }
  return static_cast<uint32_t>(number);
}

namespace {

// Tests for the key first because config_read_bg2d_hex gives 0 when it is missing, which would
// wipe out the default.
uint32_t hex_or_default(const toml::value& bg2d, const std::string& key, uint32_t fallback) {
  return config_toml_find(bg2d, key) ? config_read_bg2d_hex(bg2d, key) : fallback;
}

// The site keys and init_func become 0 when absent, whereas the bases, addresses and counts keep
// what out already held. Fields are written directly, so an exception part way leaves the earlier
// ones changed.
void read_bg2d(const toml::value& bg2d, Bg2dConfig& out) {
  out.count_site = config_read_bg2d_hex(bg2d, "count_site");
  out.startcol_site = config_read_bg2d_hex(bg2d, "startcol_site");
  out.startx_site = config_read_bg2d_hex(bg2d, "startx_site");
  out.stream_left_site = config_read_bg2d_hex(bg2d, "stream_left_site");
  out.stream_right_site = config_read_bg2d_hex(bg2d, "stream_right_site");
  out.bufbase_site = config_read_bg2d_hex(bg2d, "bufbase_site");
  out.cap_site = config_read_bg2d_hex(bg2d, "cap_site");
  out.layer_base = hex_or_default(bg2d, "layer_base", out.layer_base);
  out.ring_base = hex_or_default(bg2d, "ring_base", out.ring_base);
  out.map_size_addr = hex_or_default(bg2d, "map_size_addr", out.map_size_addr);
  out.layer_stride_addr = hex_or_default(bg2d, "layer_stride_addr", out.layer_stride_addr);
  out.ring_cols = config_read_bg2d_positive(bg2d, "ring_cols", out.ring_cols);
  out.layer_count = config_read_bg2d_positive(bg2d, "layer_count", out.layer_count);
  out.layer_struct_stride = config_read_bg2d_positive(bg2d, "layer_struct_stride", out.layer_struct_stride);
  out.packet_cap = config_read_bg2d_positive(bg2d, "packet_cap", out.packet_cap);
  // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and
  // is refused. The test sees the final value, so a kept default must pass as well.
  if ((out.ring_cols & (out.ring_cols - 1)) != 0) {
    throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
  }
  out.init_func = config_read_bg2d_hex(bg2d, "init_func");
}

// Leaves the list untouched when the key is absent. Section and key are joined into a label such
// as "widescreen.dome.call_sites".
void append_dotted_list(const toml::value& table, const std::string& section, const std::string& key,
                        std::vector<uint32_t>& out) {
  if (const toml::value* list = config_toml_find(table, key)) {
    config_toml_append_hex_list(*list, section + "." + key, out);
  }
}

}  // namespace

// The three tables are independent and optional; a missing one leaves its part of the config
// unchanged.
void game_toml_read_bg2d_backdrop_dome(const toml::value& widescreen, GameConfig& config) {
  if (const toml::value* bg2d = config_toml_find(widescreen, "bg2d")) read_bg2d(*bg2d, config.bg2d);
  if (const toml::value* backdrop = config_toml_find(widescreen, "backdrop")) {
    append_dotted_list(*backdrop, "widescreen.backdrop", "x_sites", config.backdrop_x_sites);
    append_dotted_list(*backdrop, "widescreen.backdrop", "unsquash_funcs", config.backdrop_unsquash_funcs);
  }
  if (const toml::value* dome = config_toml_find(widescreen, "dome")) {
    append_dotted_list(*dome, "widescreen.dome", "call_sites", config.dome_call_sites);
  }
}
