// [widescreen.cull.aspect_cone] and the [widescreen.cull] keys read after it.
#include <fmt/format.h>
#include <toml.hpp>

#include <array>
#include <set>
#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

namespace {

// Throws when the key is missing or not an integer. A value of -1 turns into 0xFFFFFFFF here, so
// the callers' single upper-bound comparison refuses it too.
uint32_t required_u32(const toml::value& table, const std::string& key) {
  return static_cast<uint32_t>(toml::find(table, key).as_integer());
}

// Optional counts: a missing key or one of another type reads as 0.
uint32_t lenient_u32(const toml::value& table, const std::string& key) {
  const toml::value* value = config_toml_find(table, key);
  return value && value->is_integer() ? static_cast<uint32_t>(value->as_integer()) : 0;
}

// Runs before the callers index elements 0 to 2, since the lists come from the file with whatever
// length was written there.
void check_three(size_t size, const std::string& path, const std::string& key) {
  if (size != 3) config_fail_in_file(path, fmt::format("[widescreen.cull.aspect_cone] {} must contain exactly three values", key));
}

}  // namespace

// Reads a required list of hex strings, not integers. The length is checked before the fixed array
// is filled, and the key is part of the field label given to the parser.
void config_read_aspect_cone_triple(const toml::value& cone, const std::string& path, const std::string& key,
                                    std::array<uint32_t, 3>& out) {
  const auto texts = toml::find<std::vector<std::string>>(cone, key);
  check_three(texts.size(), path, key);
  const std::string field = "widescreen.cull.aspect_cone." + key;
  for (size_t i = 0; i < 3; ++i) out[i] = config_parse_hex_field(texts[i], field);
}

// A site may override the table's register. The fallback is returned unchecked because
// read_aspect_cone has already held the table's registers to 0 to 31 before it reads the sites.
uint32_t config_read_aspect_cone_site_reg(const toml::value& site, const std::string& path, const std::string& key,
                                          uint32_t table_value) {
  const toml::value* value = config_toml_find(site, key);
  if (!value) return table_value;
  const uint32_t reg = static_cast<uint32_t>(value->as_integer());
  if (reg >= 32) config_fail_in_file(path, fmt::format("[[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", key));
  return reg;
}

namespace {

// Needs out.queue_reserve to be set already, as the capacities are compared with it. The three
// lists are parallel: index q in each describes the same queue.
void read_queues(const toml::value& cone, const std::string& path, AspectConeConfig& out) {
  config_read_aspect_cone_triple(cone, path, "queue_count_addrs", out.queue_count_addrs);
  const auto capacities = toml::find<std::vector<int32_t>>(cone, "queue_capacities");
  check_three(capacities.size(), path, "queue_capacities");
  for (size_t i = 0; i < 3; ++i) {
    // Tested while still signed, before the cast to unsigned. Zero passes here and is refused by
    // the range check in the loop below.
    if (capacities[i] < 0) {
      config_fail_in_file(path, "[widescreen.cull.aspect_cone] queue_capacities values must be non-negative");
    }
    out.queue_capacities[i] = static_cast<uint32_t>(capacities[i]);
  }
  config_read_aspect_cone_triple(cone, path, "queue_type_masks", out.queue_type_masks);

  for (size_t q = 0; q < 3; ++q) {
    if ((out.queue_count_addrs[q] & 1u) != 0) {
      config_fail_in_file(path, "[widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned");
    }
    if (out.queue_capacities[q] < 1 || out.queue_capacities[q] > 32767) {
      config_fail_in_file(path, "[widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]");
    }
    // The comparison is strict: a reserve of 16 needs a capacity of at least 17. A missing reserve
    // reads as 0, so even a capacity of 1 is accepted then.
    if (out.queue_reserve >= out.queue_capacities[q]) {
      config_fail_in_file(path, "[widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity");
    }
    const auto& masks = out.queue_type_masks;
    // Each pair of masks is compared once: queue 1 with 0, then queue 2 with both. Masks 0x1, 0x2
    // and 0x3 fail at q = 2, because 0x3 & (0x1 | 0x2) is nonzero.
    const bool overlap = (q == 1 && (masks[0] & masks[1]) != 0) ||
                         (q == 2 && (masks[2] & (masks[0] | masks[1])) != 0);
    if (overlap) config_fail_in_file(path, "[widescreen.cull.aspect_cone] queue_type_masks must not overlap");
  }
}

// Opcode 0x0A is SLTI. SLT is opcode 0 with function 0x2A and a zero shift field. The unsigned
// forms, opcode 0x0B and function 0x2B, do not pass.
bool is_signed_slti_or_slt(uint32_t word) {
  const uint32_t opcode = word >> 26;
  if (opcode == 0x0A) return true;
  return opcode == 0 && ((word >> 6) & 0x1Fu) == 0 && (word & 0x3Fu) == 0x2A;
}

// Runs after the table's registers are read and checked, since each site inherits those it does
// not name.
void read_sites(const toml::value& cone, const std::string& path, AspectConeConfig& out) {
  const toml::value* sites = config_toml_find(cone, "sites");
  if (!sites || sites->as_array().empty()) {
    config_fail_in_file(path, "[widescreen.cull.aspect_cone] requires at least one [[...sites]] entry");
  }
  // Holds addresses without their segment bits, so the same instruction listed as 0x80010000 and
  // 0xA0010000 counts as a duplicate.
  std::set<uint32_t> physical_addresses;
  for (const toml::value& entry : sites->as_array()) {
    AspectConeSiteConfig site;
    site.address = config_toml_hex(entry, "address", "widescreen.cull.aspect_cone.sites.address");
    site.expected = config_toml_hex(entry, "expected", "widescreen.cull.aspect_cone.sites.expected");
    if (!is_signed_slti_or_slt(site.expected)) {
      config_fail_in_file(path, "[[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT");
    }
    const toml::value* threshold_value = config_toml_find(entry, "cosine_threshold");
    uint32_t threshold;
    // An explicit integer wins over the instruction's immediate; a value of another type is
    // treated as if the key were absent.
    if (threshold_value && threshold_value->is_integer()) {
      threshold = static_cast<uint32_t>(threshold_value->as_integer());
    } else {
      // An SLTI carries its threshold; an SLT has none to fall back on.
      threshold = (site.expected >> 26) == 0x0A ? (site.expected & 0xFFFFu) : 0xFFFFFFFFu;
    }
    // The word 0x28420100 is an SLTI with immediate 0x100, so its threshold is 256. An SLT without
    // the key arrives as 0xFFFFFFFF and fails here, as does a negative immediate: 0xFFFF was taken
    // unsigned, as 65535.
    if (threshold < 1 || threshold > 1023) {
      config_fail_in_file(path, "[[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)");
    }
    site.cosine_threshold = static_cast<int32_t>(threshold);
    site.object_reg = static_cast<int32_t>(config_read_aspect_cone_site_reg(entry, path, "object_reg", out.object_reg));
    site.x_reg = static_cast<int32_t>(config_read_aspect_cone_site_reg(entry, path, "x_reg", out.x_reg));
    site.z_reg = static_cast<int32_t>(config_read_aspect_cone_site_reg(entry, path, "z_reg", out.z_reg));
    site.y_reg = static_cast<int32_t>(config_read_aspect_cone_site_reg(entry, path, "y_reg", out.y_reg));
    const toml::value* guard = config_toml_find(entry, "queue_guard");
    // On unless the entry holds a real boolean false.
    site.queue_guard = guard && guard->is_boolean() ? guard->as_boolean() : true;
    if ((site.address & 3u) != 0) {
      config_fail_in_file(path, fmt::format("aspect-cone address 0x{:08X} is not instruction-aligned", site.address));
    }
    // The mask also clears the two low bits, which loses nothing because the alignment check has
    // just passed. insert reports false when the address was already there.
    if (!physical_addresses.insert(site.address & 0x1FFFFFFCu).second) {
      config_fail_in_file(path, fmt::format("duplicate aspect-cone address 0x{:08X}", site.address));
    }
    out.sites.push_back(site);
  }
}

// The order matters: queue_reserve must be in place before read_queues, and the four registers
// must be read and range-checked before read_sites hands them to sites as defaults.
void read_aspect_cone(const toml::value& cone, const std::string& path, AspectConeConfig& out) {
  out.forward_addr = config_toml_hex(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
  out.object_type_offset = required_u32(cone, "object_type_offset");
  out.object_reg = required_u32(cone, "object_reg");
  out.x_reg = required_u32(cone, "x_reg");
  out.z_reg = required_u32(cone, "z_reg");
  out.y_reg = required_u32(cone, "y_reg");
  // These two are optional and become 0 when absent, unlike the offset and registers above, which
  // throw.
  out.hysteresis_pixels = lenient_u32(cone, "hysteresis_pixels");
  out.queue_reserve = lenient_u32(cone, "queue_reserve");

  if (out.object_type_offset >= 65536) {
    config_fail_in_file(path, "[widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]");
  }
  if (out.object_reg >= 32 || out.x_reg >= 32 || out.z_reg >= 32 || out.y_reg >= 32) {
    config_fail_in_file(path, "[widescreen.cull.aspect_cone] register indices must be in [0, 31]");
  }
  if (out.hysteresis_pixels > 256 || out.queue_reserve > 256) {
    config_fail_in_file(path, "[widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]");
  }
  if ((out.forward_addr & 1u) != 0) {
    config_fail_in_file(path, "[widescreen.cull.aspect_cone] forward_addr must be halfword-aligned");
  }
  read_queues(cone, path, out);
  read_sites(cone, path, out);
}

// An absent key gives 0, and the caller stores it, so leaving the key out resets any earlier
// value. A -1 wraps to a huge number and is refused by the upper bound.
uint32_t read_guard(const toml::value& cull, const std::string& key, const std::string& path) {
  const toml::value* value = config_toml_find(cull, key);
  if (!value) return 0;
  const uint32_t pixels = static_cast<uint32_t>(value->as_integer());
  if (pixels > 256) config_fail_in_file(path, fmt::format("[widescreen.cull] {} must be in [0, 256]", key));
  return pixels;
}

// An absent key keeps the list as it is, while a present but empty one empties it. The clear is
// what makes the file's entries replace the old ones instead of joining them.
void replace_list_if_present(const toml::value& cull, const std::string& key, std::vector<uint32_t>& list) {
  if (!config_toml_find(cull, key)) return;
  list.clear();
  config_read_cull_site_list(cull, key, list);
}

}  // namespace

// The guard, list and auto keys are read whether or not there is an aspect_cone table; without
// one, config.aspect_cone is left alone. Absent auto keys are stored as false, so they do not keep
// an earlier true.
void game_toml_read_aspect_cone(const toml::value& cull, const GameTomlReading& reading, GameConfig& config) {
  if (const toml::value* cone = config_toml_find(cull, "aspect_cone")) {
    read_aspect_cone(*cone, reading.path, config.aspect_cone);
  }
  config.guard_pixels = read_guard(cull, "guard_pixels", reading.path);
  config.activation_guard_pixels = read_guard(cull, "activation_guard_pixels", reading.path);
  replace_list_if_present(cull, "screen_w_imms", config.screen_w_imms);
  replace_list_if_present(cull, "screen_h_imms", config.screen_h_imms);
  config.auto_screen_x = config_toml_bool_or(cull, "auto_screen_x", false);
  config.auto_backdrop = config_toml_bool_or(cull, "auto_backdrop", false);
}
