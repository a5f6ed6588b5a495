// config_dump <game.toml>: prints the parsed GameConfig one field a line, or
// the failure line start-up would print (exit code 1).
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "config/config.h"

namespace {

// Every value is zero-padded to eight upper-case digits, so 255 prints as 0x000000FF and addresses
// line up from one dump to the next.
std::string hex(uint32_t value) { return fmt::format("0x{:08X}", value); }

// The separator goes before each element but the first, so {1, 2} gives [0x00000001, 0x00000002]
// and an empty list gives [].
std::string hex_list(const std::vector<uint32_t>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + hex(values[i]);
  return text + "]";
}

// The element type only has to convert explicitly to std::string, which lets one template serve
// more than one kind of list. Each element gets its own pair of quotes, so an empty list [] stays
// distinct from a list holding one empty string, [""].
template <typename T>
std::string text_list(const std::vector<T>& values) {
  // The text is built up as in hex_list, but through fmt, whose two placeholders take the
  // separator and the element.
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += fmt::format("{}\"{}\"", i ? ", " : "", std::string(values[i]));
  return text + "]";
}

// The other overloads and quoted() all end here, so the "field = value" layout is set in this one
// place.
void line(const char* field, const std::string& value) { std::printf("%s = %s\n", field, value.c_str()); }
// Needed for string literals: without this overload a const char* would convert to bool, a
// built-in conversion, ahead of std::string, and every literal would print as true.
void line(const char* field, const char* value) { line(field, std::string(value)); }
// Both arms are const char*, so the call goes to the overload above and does not come back here.
void line(const char* field, bool value) { line(field, value ? "true" : "false"); }
// Takes signed numbers in decimal. A uint32_t passed directly would be ambiguous between this
// overload and the bool one, so unsigned values must go through hex() or std::to_string first.
void line(const char* field, int32_t value) { line(field, std::to_string(value)); }
// The value is placed between the quotes as it is, with no escaping, so an unset string shows as
// "" and a backslash in a path stays single.
void quoted(const char* field, const std::string& value) { line(field, "\"" + value + "\""); }

// Text goes through quoted(), addresses and checksums through hex(), and flags and counts straight
// to line(). A new field needs its own call here, as nothing walks the struct.
void dump_game(const GameConfig& c) {
  quoted("game_toml_path", c.game_toml_path.string());
  quoted("project_root", c.project_root.string());
  quoted("name", c.name);
  quoted("id", c.id);
  quoted("region", c.region);
  line("players", c.players);
  quoted("exe_path", c.exe_path.string());
  line("load_address", hex(c.load_address));
  line("entry_pc", hex(c.entry_pc));
  line("text_size", hex(c.text_size));
  line("stack_base", hex(c.stack_base));
  line("disc_paths", text_list(c.disc_paths));
  line("disc_serials", text_list(c.disc_serials));
  // The flag is printed beside the value because disc_crc is printed whether or not it is set; a
  // reader needs both to tell an absent checksum from a zero one.
  line("has_disc_crc", c.has_disc_crc);
  line("disc_crc", hex(c.disc_crc));
  quoted("disc_sha1", c.disc_sha1);
}

void dump_netplay(const GameConfig& c) {
  line("require_cue", c.require_cue);
  line("required_tracks", c.required_tracks);
  // Same pairing as has_disc_crc: the LBA below is printed even when this flag is false.
  line("has_required_leadout_lba", c.has_required_leadout_lba);
  line("required_leadout_lba", c.required_leadout_lba);
  quoted("required_disc_fp", c.required_disc_fp);
  line("required_disc_fps", text_list(c.required_disc_fps));
  quoted("local_viewport", c.local_viewport);
  quoted("local_viewport_aspect", c.local_viewport_aspect);
  quoted("local_viewport_renderer", c.local_viewport_renderer);
  line("local_viewport_width_sites", hex_list(c.local_viewport_width_sites));
  line("local_viewport_state_addr", hex(c.local_viewport_state_addr));
  line("local_viewport_state_values", hex_list(c.local_viewport_state_values));
  line("content_negotiation", c.content_negotiation);
}

void dump_recompiler(const GameConfig& c) {
  quoted("seeds_path", c.seeds_path.string());
  quoted("bios_thunks_path", c.bios_thunks_path.string());
  quoted("bios_config_path", c.bios_config_path.string());
  quoted("out_dir_path", c.out_dir_path.string());
  line("strict", c.strict);
  quoted("discovery", c.discovery);
  quoted("out_stem", c.out_stem);
  // One "patch" line for each entry, in stored order and under the same field name, so the key can
  // repeat; no patches means no line. Doubled braces in the format are how fmt writes a literal
  // brace.
  for (const RecompilerPatch& p : c.patches) {
    line("patch", fmt::format("{{id=\"{}\", address={}, expected={}, replacement={}, note=\"{}\"}}", p.id,
                              hex(p.address), hex(p.expected), hex(p.replacement), p.note));
  }
  line("data_shard_funcs", hex_list(c.data_shard_funcs));
  line("mod_function_entry_funcs", hex_list(c.mod_function_entry_funcs));
  line("mod_instruction_sites", hex_list(c.mod_instruction_sites));
  line("hot_funcs", hex_list(c.hot_funcs));
  line("load_charge_batch", c.load_charge_batch);
  line("load_charge_batch_funcs", hex_list(c.load_charge_batch_funcs));
  line("vsync_query_func", hex(c.vsync_query_func));
  line("vsync_counter_addr", hex(c.vsync_counter_addr));
  line("vsync_gpustat_ptr_addr", hex(c.vsync_gpustat_ptr_addr));
  line("vsync_timer1_ptr_addr", hex(c.vsync_timer1_ptr_addr));
  line("vsync_timer1_cache_addr", hex(c.vsync_timer1_cache_addr));
  line("event_horizon_sites", hex_list(c.event_horizon_sites));
  line("event_horizon_extra_sites", hex_list(c.event_horizon_extra_sites));
  line("event_horizon_any", c.event_horizon_any);
}

void dump_widescreen(const GameConfig& c) {
  line("sprite_tag_funcs", hex_list(c.sprite_tag_funcs));
  line("sprite_anchor_addr", hex(c.sprite_anchor_addr));
  line("hud_sprt_squash", c.hud_sprt_squash);
  line("auto_ui_squash", c.auto_ui_squash);
  line("auto_ui_anchor_in_place", c.auto_ui_anchor_in_place);
  line("auto_ui_size_proportional", c.auto_ui_size_proportional);
  line("full_2d", c.full_2d);
  line("gte_game_mode", c.gte_game_mode);
  line("precise_nclip", c.precise_nclip);
  line("gameplay_state_addr", hex(c.gameplay_state_addr));
  line("gameplay_state_values", hex_list(c.gameplay_state_values));
  line("native_wide", c.native_wide);
  line("nw_hud_corners", c.nw_hud_corners);
  line("nw_left_hud_packet_lo", hex(c.nw_left_hud_packet_lo));
  line("nw_left_hud_packet_hi", hex(c.nw_left_hud_packet_hi));
  line("nw_backdrop", c.nw_backdrop);
  line("clear_reveal", c.clear_reveal);
  line("nw_flat_backdrop", c.nw_flat_backdrop);
  line("nw_phase_backdrop", c.nw_phase_backdrop);
  line("nw_textured_edges", c.nw_textured_edges);
  line("nw_textured_edge_scale", c.nw_textured_edge_scale);
  line("nw_full_mirror", c.nw_full_mirror);
  // Repeats its field name for each entry, as the patch lines do.
  for (const SignedXBoundConfig& b : c.signed_x_bounds) {
    line("signed_x_bound", fmt::format("{{address={}, expected={}}}", hex(b.address), hex(b.expected)));
  }
  line("offer", c.offer);
  line("offer_vulkan", c.offer_vulkan);
  line("adaptive_view", c.adaptive_view);
  line("offer_ultrawide", c.offer_ultrawide);
}

void dump_cull(const GameConfig& c) {
  // The table holds pointers, so no vector is copied, and its order is the order of the output.
  // Adding a list takes one row; the name and the member in it must be kept in step by hand.
  const std::pair<const char*, const std::vector<uint32_t>*> lists[] = {
      {"bias_sites", &c.bias_sites},         {"bias_lower_sites", &c.bias_lower_sites},
      {"range_sites", &c.range_sites},       {"a1_sites", &c.a1_sites},
      {"screen_x_sites", &c.screen_x_sites}, {"slti_sites", &c.slti_sites},
      {"slti_lower_sites", &c.slti_lower_sites}, {"bltz_sites", &c.bltz_sites},
      {"negsub_sites", &c.negsub_sites},     {"vxrange_sites", &c.vxrange_sites},
      {"depth_sites", &c.depth_sites},       {"plane_nx_sites", &c.plane_nx_sites},
      {"xclip_load_sites", &c.xclip_load_sites}, {"nclip_keep_sites", &c.nclip_keep_sites},
      {"nclip_exact_sites", &c.nclip_exact_sites}, {"branch_keep_sites", &c.branch_keep_sites},
      {"bgez_sites", &c.bgez_sites},         {"clip_edge_x_load_sites", &c.clip_edge_x_load_sites},
      {"screen_w_imms", &c.screen_w_imms},   {"screen_h_imms", &c.screen_h_imms},
      {"backdrop_x_sites", &c.backdrop_x_sites}, {"backdrop_unsquash_funcs", &c.backdrop_unsquash_funcs},
      {"dome_call_sites", &c.dome_call_sites}};
  for (const auto& [field, list] : lists) line(field, hex_list(*list));
  // Turned into text first, which gives decimal output without depending on the choice between the
  // numeric overloads of line().
  line("clip_edge_width", std::to_string(c.clip_edge_width));
  for (const MaskedRejectConfig& r : c.masked_reject_sites) {
    line("masked_reject", fmt::format("{{address={}, expected={}, reject_mask={}}}", hex(r.address),
                                      hex(r.expected), hex(r.reject_mask)));
  }
  // The address and the expected word are in hex, while result is left to fmt's default format for
  // its type.
  for (const CullKeepConfig& r : c.cull_keep_sites) {
    line("cull_keep", fmt::format("{{address={}, expected={}, result={}}}", hex(r.address), hex(r.expected), r.result));
  }
  // Operand 0 prints as rs and any other value as rt, so the raw number cannot be read back from
  // this line.
  for (const CullScaleConfig& r : c.cull_scale_sites) {
    line("cull_scale", fmt::format("{{address={}, expected={}, operand={}, half_extent={}}}", hex(r.address),
                                   hex(r.expected), r.operand == 0 ? "rs" : "rt", r.half_extent));
  }
  for (const CullAngleConfig& r : c.cull_angle_sites) {
    line("cull_angle", fmt::format("{{address={}, expected={}}}", hex(r.address), hex(r.expected)));
  }
  line("guard_pixels", std::to_string(c.guard_pixels));
  line("activation_guard_pixels", std::to_string(c.activation_guard_pixels));
  line("auto_screen_x", c.auto_screen_x);
  line("auto_backdrop", c.auto_backdrop);
}

// Prints one line of shared settings, then three queue lines, then one line a site. The registers
// are listed as object, x, z, y, with z before y, here and in the site lines.
void dump_aspect_cone(const AspectConeConfig& a) {
  line("aspect_cone", fmt::format("{{forward_addr={}, object_type_offset={}, regs(object,x,z,y)={},{},{},{}, "
                                  "hysteresis_pixels={}, queue_reserve={}}}",
                                  hex(a.forward_addr), a.object_type_offset, a.object_reg, a.x_reg, a.z_reg,
                                  a.y_reg, a.hysteresis_pixels, a.queue_reserve));
  // The three arrays are parallel: index q picks the address, capacity and type mask of the same
  // queue, so each needs at least three elements. All three lines appear even for an unused queue.
  for (size_t q = 0; q < 3; ++q) {
    line("aspect_cone.queue", fmt::format("{{count_addr={}, capacity={}, type_mask={}}}", hex(a.queue_count_addrs[q]),
                                          a.queue_capacities[q], hex(a.queue_type_masks[q])));
  }
  for (const AspectConeSiteConfig& s : a.sites) {
    line("aspect_cone.site", fmt::format("{{address={}, expected={}, cosine_threshold={}, regs={},{},{},{}, "
                                         "queue_guard={}}}",
                                         hex(s.address), hex(s.expected), s.cosine_threshold, s.object_reg, s.x_reg,
                                         s.z_reg, s.y_reg, s.queue_guard));
  }
}

void dump_bg2d_and_clamps(const GameConfig& c) {
  const Bg2dConfig& b = c.bg2d;
  // The seven sites share one line and are told apart only by position: the third value, for
  // example, is startx_site. Changing the order changes what an existing dump means.
  line("bg2d.sites", hex_list({b.count_site, b.startcol_site, b.startx_site, b.stream_left_site, b.stream_right_site,
                               b.bufbase_site, b.cap_site}));
  // Addresses are in hex; columns, counts, strides and the packet cap are in decimal.
  line("bg2d", fmt::format("{{layer_base={}, ring_base={}, map_size_addr={}, layer_stride_addr={}, ring_cols={}, "
                           "layer_count={}, layer_struct_stride={}, init_func={}, packet_cap={}}}",
                           hex(b.layer_base), hex(b.ring_base), hex(b.map_size_addr), hex(b.layer_stride_addr),
                           b.ring_cols, b.layer_count, b.layer_struct_stride, hex(b.init_func), b.packet_cap));
  for (const DrawDistanceClampConfig& d : c.draw_distance_clamps) {
    line("draw_distance.clamp",
         fmt::format("{{address={}, expected={}, reg={}, max={}}}", hex(d.address), hex(d.expected), d.reg, d.max));
  }
}

}  // namespace

// Exit codes are 2 for wrong usage, 1 for a config that does not load and 0 for a full dump.
// Messages go to stderr, so stdout carries nothing but the dump.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: config_dump <game.toml>\n");
    return 2;
  }
  // Declared outside the try block because the dumps below still need it. Loading ends before the
  // first line is printed, so a load failure leaves no partial dump on stdout.
  GameConfig config;
  try {
    config = config_load_game_toml(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "varnlode: failed to load --game %s: %s\n", argv[1], error.what());
    return 1;
  }
  dump_game(config);
  dump_netplay(config);
  dump_recompiler(config);
  dump_widescreen(config);
  dump_cull(config);
  dump_aspect_cone(config.aspect_cone);
  dump_bg2d_and_clamps(config);
  line("overlay_cache", config.settings_defaults.overlay_cache);
  // Computed from the whole config at this point, not read from a field.
  line("site_fingerprint", hex(config_site_fingerprint(config)));
  return 0;
}
