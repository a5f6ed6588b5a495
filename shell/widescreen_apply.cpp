// The game description's [widescreen] keys, each to its engine setter in the
// order the engine expects; structured entries become the parallel arrays
// the setters take.
#include <vector>

#include "config/game_config.h"
#include "core/exec/drawdist.h"
#include "core/gte/gte.h"
#include "gpu/widescreen/widescreen.h"
#include "shell/config_apply.h"
#include "shell/run_settings.h"

namespace {

// Converts guest addresses to the int32_t form the setters take, keeping the 32 bits: 0x80010000
// becomes a negative number with the same pattern. The braces select the iterator-range
// constructor, because vector iterators do not convert to int32_t elements. The result is a new
// vector, so callers hold it in a local while the setter reads its data().
std::vector<int32_t> signed_sites(const std::vector<uint32_t>& sites) { return {sites.begin(), sites.end()}; }

// Narrows size_t to the int the setters count with, and takes any list type that has size().
int count_of(const auto& list) { return static_cast<int>(list.size()); }

// The site families that take one plain list, in the order they are loaded.
struct SiteListSetter {
  // A pointer to member, so the table can name a list before any GameConfig exists;
  // apply_site_lists reads it with game.*list.
  std::vector<uint32_t> GameConfig::* list;
  void (*setter)(const int32_t* addresses, int count);
};
// Each row ties one list to its setter. A new family needs just a row here if its setter takes
// addresses and a count; families that share a setter or pass extra values are written out in
// apply_site_lists.
constexpr SiteListSetter kSiteListSetters[] = {
    {&GameConfig::slti_lower_sites, gpu_ws_set_slti_lower_sites},
    {&GameConfig::bias_lower_sites, gpu_ws_set_bias_lower_sites},
    {&GameConfig::negsub_sites, gpu_ws_set_negsub_sites},
    {&GameConfig::vxrange_sites, gpu_ws_set_vxrange_sites},
    {&GameConfig::depth_sites, gpu_ws_set_depth_sites},
    {&GameConfig::plane_nx_sites, gpu_ws_set_plane_nx_sites},
    {&GameConfig::xclip_load_sites, gpu_ws_set_xclip_load_sites},
};

// Lists are passed even when they are empty, with a count of 0, so every setter here is called for
// every game description.
void apply_site_lists(const GameConfig& game) {
  const auto bias = signed_sites(game.bias_sites);
  const auto slti = signed_sites(game.slti_sites);
  const auto range = signed_sites(game.range_sites);
  // Three lists go in one call, so all three converted copies must exist together. They cannot be
  // rows of the table, whose setters take a single list.
  gpu_ws_set_bias_slti_range_sites(bias.data(), count_of(bias), slti.data(), count_of(slti), range.data(),
                                   count_of(range));
  for (const SiteListSetter& entry : kSiteListSetters) {
    const auto sites = signed_sites(game.*entry.list);
    entry.setter(sites.data(), count_of(sites));
  }
  const auto bltz = signed_sites(game.bltz_sites);
  const auto bgez = signed_sites(game.bgez_sites);
  const auto keep = signed_sites(game.branch_keep_sites);
  // As with the bias call, the three branch lists form one argument set and are converted before
  // the call.
  gpu_ws_set_branch_sites(bltz.data(), count_of(bltz), bgez.data(), count_of(bgez), keep.data(), count_of(keep));
  // The clip-edge width: the configured one, else the first screen-width immediate, else 320.
  uint32_t clip_width = game.clip_edge_width;
  // With clip_edge_width 0 and screen_w_imms of {512, 320}, the width is 512; with both unset it
  // is 320. The emptiness test also guards front(), which must not be called on an empty vector.
  if (clip_width == 0) clip_width = game.screen_w_imms.empty() ? 320 : game.screen_w_imms.front();
  const auto clip = signed_sites(game.clip_edge_x_load_sites);
  gpu_ws_set_clip_edge_sites(clip.data(), count_of(clip), clip_width);
}

// Turns four lists of structures into parallel arrays. Index i in each array describes the same
// site, so every push for a site belongs to the same loop pass. The columns `first` and `second`
// change meaning from family to family: result, reject mask, or operand with half extent.
void apply_cull_sites(const GameConfig& game) {
  std::vector<uint32_t> address, expected, first, second;
  // Empties all four columns between families. Without it the next family's rows would follow the
  // previous ones, and count_of(address) would cover both.
  const auto restart = [&] { address.clear(), expected.clear(), first.clear(), second.clear(); };
  for (const CullKeepConfig& site : game.cull_keep_sites)
    address.push_back(site.address), expected.push_back(site.expected), first.push_back(site.result);
  gpu_ws_set_cull_keep_sites(address.data(), expected.data(), first.data(), count_of(address));
  restart();
  for (const MaskedRejectConfig& site : game.masked_reject_sites)
    address.push_back(site.address), expected.push_back(site.expected), first.push_back(site.reject_mask);
  gpu_ws_set_masked_reject_sites(address.data(), expected.data(), first.data(), count_of(address));
  restart();
  // This family fills all four columns, with the operand in `first` and the half extent in
  // `second`.
  for (const CullScaleConfig& site : game.cull_scale_sites)
    address.push_back(site.address), expected.push_back(site.expected), first.push_back(site.operand),
        second.push_back(site.half_extent);
  gpu_ws_set_cull_scale_sites(address.data(), expected.data(), first.data(), second.data(), count_of(address));
  restart();
  // Angle sites have no third value, so `first` and `second` stay empty and are not passed.
  for (const CullAngleConfig& site : game.cull_angle_sites)
    address.push_back(site.address), expected.push_back(site.expected);
  gpu_ws_set_cull_angle_sites(address.data(), expected.data(), count_of(address));
}

// This setter takes an array of structures, so each clamp is copied field by field into a
// DrawDistanceClampSite in the order address, expected word, register, maximum.
void apply_draw_distance(const GameConfig& game) {
  std::vector<DrawDistanceClampSite> sites;
  for (const DrawDistanceClampConfig& clamp : game.draw_distance_clamps)
    sites.push_back({clamp.address, clamp.expected, static_cast<uint32_t>(clamp.reg), clamp.max});
  gpu_drawdist_set_sites(sites.data(), static_cast<int32_t>(sites.size()));
}

// Splits the cone description into per-site parallel arrays and one block of settings shared by
// all sites, then hands both over in a single call.
void apply_aspect_cone(const AspectConeConfig& cone) {
  std::vector<uint32_t> address, expected, threshold;
  // Register numbers are narrowed to one byte each; the guard array holds 1 or 0 for the site's
  // queue_guard.
  std::vector<uint8_t> object, x, z, y, guard;
  for (const AspectConeSiteConfig& site : cone.sites) {
    address.push_back(site.address);
    expected.push_back(site.expected);
    threshold.push_back(static_cast<uint32_t>(site.cosine_threshold));
    object.push_back(static_cast<uint8_t>(site.object_reg));
    x.push_back(static_cast<uint8_t>(site.x_reg));
    z.push_back(static_cast<uint8_t>(site.z_reg));
    y.push_back(static_cast<uint8_t>(site.y_reg));
    guard.push_back(site.queue_guard ? 1 : 0);
  }
  // Holds raw pointers into the vectors above, so it is built after the last push_back: a later
  // push could move the storage and leave a pointer dangling. The vectors die when this function
  // returns.
  const WsAspectConeSites sites{address.data(), expected.data(), threshold.data(), object.data(), x.data(),
                                z.data(),       y.data(),        guard.data(),     count_of(address)};
  // The three empty braces zero the queue arrays, which the loop below then fills.
  WsAspectConeConfig config{cone.forward_addr, cone.object_type_offset, cone.hysteresis_pixels,
                            cone.queue_reserve, {}, {}, {}};
  // The queue count address, capacity and type mask at the same index belong to one queue, and
  // there are three queues.
  for (int i = 0; i < 3; ++i) {
    config.queue_count_addrs[i] = cone.queue_count_addrs[i];
    config.queue_capacities[i] = cone.queue_capacities[i];
    config.queue_type_masks[i] = cone.queue_type_masks[i];
  }
  gpu_ws_set_aspect_cone(sites, config);
}

}  // namespace

// Copies the description to two places: the engine, through its setters, and the run settings,
// which keep the values other shell code reads. The vectors built here and in the helpers are
// temporary, while lists passed straight from `game` point into the caller's object.
void shell_apply_game_widescreen(const GameConfig& game) {
  ShellRunSettings& run = shell_run_settings();
  gpu_ws_set_auto_ui_squash(game.auto_ui_squash);
  gpu_ws_set_auto_ui_anchor(game.auto_ui_anchor_in_place);
  gpu_ws_set_auto_ui_proportional(game.auto_ui_size_proportional);
  // The same flag goes to the engine and to the run settings, so both must be written together to
  // agree.
  run.widescreen_auto_ui_proportional = game.auto_ui_size_proportional;
  gpu_ws_set_full_2d(game.full_2d);
  const Bg2dConfig& bg2d = game.bg2d;
  gpu_ws_set_bg2d(bg2d.layer_base, bg2d.ring_base, bg2d.map_size_addr, bg2d.layer_stride_addr, bg2d.ring_cols,
                  bg2d.layer_count, bg2d.layer_struct_stride, bg2d.packet_cap);
  gpu_ws_set_gte_game_mode(game.gte_game_mode);
  gpu_ws_set_precise_nclip(game.precise_nclip);
  gpu_ws_set_gameplay_state(game.gameplay_state_addr, game.gameplay_state_values.data(),
                            count_of(game.gameplay_state_values));
  run.native_wide = game.native_wide ? 1 : 0;
  gpu_ws_set_hud_corners(game.nw_hud_corners);
  gpu_ws_set_left_hud_packets(game.nw_left_hud_packet_lo, game.nw_left_hud_packet_hi);
  gpu_ws_set_nw_backdrop(game.nw_backdrop);
  gpu_ws_set_flat_backdrop(game.nw_flat_backdrop);
  gpu_ws_set_phase_backdrop(game.nw_phase_backdrop);
  gpu_ws_set_textured_edges(game.nw_textured_edges, game.nw_textured_edge_scale);
  // Bounds are split into two parallel columns, as in apply_cull_sites.
  std::vector<uint32_t> bound_address, bound_expected;
  for (const SignedXBoundConfig& bound : game.signed_x_bounds)
    bound_address.push_back(bound.address), bound_expected.push_back(bound.expected);
  gpu_ws_set_signed_x_bounds(bound_address.data(), bound_expected.data(), count_of(bound_address));
  gpu_ws_set_clear_reveal(game.clear_reveal);
  gpu_ws_set_guard_pixels(static_cast<int32_t>(game.guard_pixels));
  gpu_ws_set_activation_guard_pixels(static_cast<int32_t>(game.activation_guard_pixels));
  apply_site_lists(game);
  apply_cull_sites(game);
  apply_draw_distance(game);
  apply_aspect_cone(game.aspect_cone);
  gte_ws_set_dome_call_sites(game.dome_call_sites.data(), static_cast<int32_t>(game.dome_call_sites.size()));
  gpu_ws_set_auto_sites(game.auto_screen_x, game.auto_backdrop);
  // One non-empty list is enough for the call, and the other then goes with a count of 0. When
  // both are empty the setter is not called at all, unlike the lists in apply_site_lists.
  if (!game.screen_w_imms.empty() || !game.screen_h_imms.empty())
    gpu_ws_set_screen_imms(game.screen_w_imms.data(), count_of(game.screen_w_imms), game.screen_h_imms.data(),
                           count_of(game.screen_h_imms));
  if (!game.backdrop_x_sites.empty())
    gpu_ws_set_backdrop_x_sites(game.backdrop_x_sites.data(), count_of(game.backdrop_x_sites));
  // Only the presence of tag functions is recorded here, not their addresses.
  run.widescreen_sprite_tags = !game.sprite_tag_funcs.empty();
  run.widescreen_sprite_anchor = game.sprite_anchor_addr;
  run.widescreen_hud_squash = game.hud_sprt_squash;
}
