// [widescreen.cull]: plain site lists, clip_edge_width and the checked
// masked_reject, keep, scale and angle entries.
#include <fmt/format.h>
#include <toml.hpp>

#include <set>
#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

namespace {

// Both forms decode opcode 0 with funct 0x2A/0x2B, whatever the registers.
bool is_slt_or_sltu(uint32_t word) { return (word & 0xFC00003Eu) == 0x0000002Au; }

// Entries are checked one at a time and stored as they pass, so those before a bad entry are
// already in the list when it throws.
void read_masked_reject(const toml::value& list, std::vector<MaskedRejectConfig>& out) {
  std::set<uint32_t> physical_addresses;
  for (const toml::value& entry : list.as_array()) {
    MaskedRejectConfig site;
    site.address = config_toml_hex(entry, "address", "widescreen.cull.masked_reject.address");
    site.expected = config_toml_hex(entry, "expected", "widescreen.cull.masked_reject.expected");
    site.reject_mask = config_toml_hex(entry, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
    // The first mask demands opcode 5 (BNE) with rt zero, the second a nonzero rs. 0x14400003
    // passes with rs = 2; 0x14000003 compares zero with zero, a branch that is never taken, and is
    // refused.
    const bool bne_reg_zero = (site.expected & 0xFC1F0000u) == 0x14000000u && (site.expected & 0x03E00000u) != 0;
    if ((site.address & 3u) != 0 || !bne_reg_zero || site.reject_mask == 0) {
      throw std::runtime_error("masked_reject needs aligned BNE reg,zero and nonzero reject_mask");
    }
    if (!physical_addresses.insert(site.address & 0x1FFFFFFCu).second) {
      throw std::runtime_error("duplicate masked_reject address");
    }
    out.push_back(site);
    // Counted after the push, so the 257th site throws. The count covers the whole list, including
    // sites it held before this call.
    if (out.size() > 256) throw std::runtime_error("masked_reject supports at most 256 sites");
  }
}

// Accepts the four set-on-less-than forms, since each yields 0 or 1, the two values that result
// may hold.
void read_keep(const toml::value& list, const std::string& path, std::vector<CullKeepConfig>& out) {
  std::set<uint32_t> physical_addresses;
  for (const toml::value& entry : list.as_array()) {
    CullKeepConfig site;
    site.address = config_toml_hex(entry, "address", "widescreen.cull.keep.address");
    site.expected = config_toml_hex(entry, "expected", "widescreen.cull.keep.expected");
    site.result = static_cast<uint32_t>(toml::find(entry, "result").as_integer());
    // The mask leaves out the lowest opcode bit, so 0x0A (SLTI) and 0x0B (SLTIU) both match with
    // one comparison.
    const bool slti_or_sltiu = (site.expected & 0xF8000000u) == 0x28000000u;
    if (!slti_or_sltiu && !is_slt_or_sltu(site.expected)) {
      config_fail_in_file(path, "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU");
    }
    // The number was already cast to unsigned, so -1 is caught here as 0xFFFFFFFF.
    if (site.result >= 2) config_fail_in_file(path, "[[widescreen.cull.keep]] result must be 0 or 1");
    // Compared without the three segment bits: an entry at 0x80010000 and another at 0xA0010000
    // name the same place and collide.
    if (!physical_addresses.insert(site.address & 0x1FFFFFFFu).second) {
      config_fail_in_file(path, fmt::format("duplicate [[widescreen.cull.keep]] address 0x{:08X}", site.address));
    }
    out.push_back(site);
  }
}

// The operand picks which source register of the comparison is meant, stored as 0 for rs and 1 for
// rt. Other spellings, upper case included, are refused.
void read_scale(const toml::value& list, const std::string& path, std::vector<CullScaleConfig>& out) {
  std::set<uint32_t> physical_addresses;
  for (const toml::value& entry : list.as_array()) {
    CullScaleConfig site;
    site.address = config_toml_hex(entry, "address", "widescreen.cull.scale.address");
    site.expected = config_toml_hex(entry, "expected", "widescreen.cull.scale.expected");
    const std::string operand = toml::find<std::string>(entry, "operand");
    if (operand == "rs") {
      site.operand = 0;
    } else if (operand == "rt") {
      site.operand = 1;
    } else {
      config_fail_in_file(path, "[[widescreen.cull.scale]] operand must be rs or rt");
    }
    site.half_extent = static_cast<uint32_t>(toml::find(entry, "half_extent").as_integer());
    if (site.half_extent < 1 || site.half_extent > 1024) {
      config_fail_in_file(path, "[[widescreen.cull.scale]] half_extent must be 1..1024");
    }
    // Only the register forms are allowed here, unlike in read_keep: in SLTI and SLTIU the rt
    // field is the destination, so it could not serve as a compared operand.
    if (!is_slt_or_sltu(site.expected)) config_fail_in_file(path, "[[widescreen.cull.scale]] expected must be SLT/SLTU");
    if (!physical_addresses.insert(site.address & 0x1FFFFFFFu).second) {
      config_fail_in_file(path, fmt::format("duplicate [[widescreen.cull.scale]] address 0x{:08X}", site.address));
    }
    out.push_back(site);
  }
}

// Accepts only instructions that load a small positive constant, that is, an add of an immediate
// to register zero.
void read_angle(const toml::value& list, const std::string& path, std::vector<CullAngleConfig>& out) {
  std::set<uint32_t> physical_addresses;
  for (const toml::value& entry : list.as_array()) {
    CullAngleConfig site;
    site.address = config_toml_hex(entry, "address", "widescreen.cull.angle.address");
    site.expected = config_toml_hex(entry, "expected", "widescreen.cull.angle.expected");
    const uint32_t opcode = site.expected >> 26;
    // Sign-extended as the processor does it. 0x24020155 is ADDIU with rs zero and immediate 341,
    // which passes; 0x2402FFFF gives -1 and fails the lower bound.
    const int32_t immediate = static_cast<int16_t>(site.expected & 0xFFFFu);
    if ((site.expected & 0x03E00000u) != 0 || (opcode != 0x08 && opcode != 0x09) || immediate < 1 ||
        immediate > 1023) {
      config_fail_in_file(path, "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]");
    }
    if ((site.address & 3u) != 0) {
      config_fail_in_file(path, fmt::format("cull-angle address 0x{:08X} is not instruction-aligned", site.address));
    }
    // Alignment was checked just above, so clearing the low two bits along with the segment bits
    // cannot merge two different instructions.
    if (!physical_addresses.insert(site.address & 0x1FFFFFFCu).second) {
      config_fail_in_file(path, fmt::format("duplicate cull-angle address 0x{:08X}", site.address));
    }
    out.push_back(site);
  }
}

}  // namespace

// Does nothing when the key is absent. It does not clear the list itself; replace_list_if_present
// in the aspect-cone reader does that first where the file's list is to replace the old one.
void config_read_cull_site_list(const toml::value& cull, const std::string& key,
                                std::vector<uint32_t>& list) {
  if (const toml::value* value = config_toml_find(cull, key)) {
    config_toml_append_hex_list(*value, "widescreen.cull." + key, list);
  }
}

// Each key is optional, and an absent one leaves its config field as it was. A new plain site list
// needs just one more line here, while entries with an expected instruction word go through their
// own checking reader.
void game_toml_read_cull(const toml::value& cull, const GameTomlReading& reading, GameConfig& config) {
  config_read_cull_site_list(cull, "bias_sites", config.bias_sites);
  config_read_cull_site_list(cull, "bias_lower_sites", config.bias_lower_sites);
  config_read_cull_site_list(cull, "range_sites", config.range_sites);
  config_read_cull_site_list(cull, "a1_sites", config.a1_sites);
  config_read_cull_site_list(cull, "screen_x_sites", config.screen_x_sites);
  config_read_cull_site_list(cull, "slti_sites", config.slti_sites);
  config_read_cull_site_list(cull, "slti_lower_sites", config.slti_lower_sites);
  config_read_cull_site_list(cull, "bltz_sites", config.bltz_sites);
  config_read_cull_site_list(cull, "negsub_sites", config.negsub_sites);
  config_read_cull_site_list(cull, "vxrange_sites", config.vxrange_sites);
  config_read_cull_site_list(cull, "depth_sites", config.depth_sites);
  config_read_cull_site_list(cull, "plane_nx_sites", config.plane_nx_sites);
  config_read_cull_site_list(cull, "xclip_load_sites", config.xclip_load_sites);
  config_read_cull_site_list(cull, "nclip_keep_sites", config.nclip_keep_sites);
  config_read_cull_site_list(cull, "nclip_exact_sites", config.nclip_exact_sites);
  config_read_cull_site_list(cull, "branch_keep_sites", config.branch_keep_sites);
  config_read_cull_site_list(cull, "bgez_sites", config.bgez_sites);
  config_read_cull_site_list(cull, "clip_edge_x_load_sites", config.clip_edge_x_load_sites);

  if (const toml::value* width = config_toml_find(cull, "clip_edge_width")) {
    const int64_t value = width->as_integer();
    // Compared as a 64-bit number before the cast, so neither a negative nor an oversized width
    // can wrap into the range.
    if (value < 1 || value > 1024) config_fail_in_file(reading.path, "[widescreen.cull] clip_edge_width must be 1..1024");
    config.clip_edge_width = static_cast<uint32_t>(value);
  }

  // The four readers each keep their own set of addresses, so duplicates are found within one list
  // but not between lists: the same address may stand in both keep and scale.
  if (const toml::value* list = config_toml_find(cull, "masked_reject")) {
    read_masked_reject(*list, config.masked_reject_sites);
  }
  if (const toml::value* list = config_toml_find(cull, "keep")) read_keep(*list, reading.path, config.cull_keep_sites);
  if (const toml::value* list = config_toml_find(cull, "scale")) read_scale(*list, reading.path, config.cull_scale_sites);
  if (const toml::value* list = config_toml_find(cull, "angle")) read_angle(*list, reading.path, config.cull_angle_sites);
}
