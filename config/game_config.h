// The game description read from game.toml, as one plain record.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/game_defaults.h"

// One [[recompiler.patch]] entry: an instruction word replaced at a guest address.
struct RecompilerPatch {
  std::string id;
  uint32_t address = 0;  // as written; a multiple of 4
  uint32_t expected = 0;
  uint32_t replacement = 0;
  std::string note;
};

// One [[widescreen.signed_x_bound]] entry: a LUI, or an ADDIU/ORI loading a
// signed screen edge, that the widescreen engine moves outwards.
struct SignedXBoundConfig {
  uint32_t address = 0;
  uint32_t expected = 0;
};

// One [widescreen.cull] masked_reject entry: a BNE reg,$zero whose tested
// value is ANDed with reject_mask.
struct MaskedRejectConfig {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t reject_mask = 0;
};

// One [[widescreen.cull.keep]] entry: an SLT-family compare forced to result.
struct CullKeepConfig {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t result = 0;
};

// One [[widescreen.cull.scale]] entry: an SLT/SLTU whose operand (0 rs,
// 1 rt) is scaled before the compare is redone.
struct CullScaleConfig {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t operand = 0;
  uint32_t half_extent = 0;
};

// One [[widescreen.cull.angle]] entry: an ADDI/ADDIU rt,$zero,imm angle.
struct CullAngleConfig {
  uint32_t address = 0;
  uint32_t expected = 0;
};

// One [[widescreen.cull.aspect_cone.sites]] entry.
struct AspectConeSiteConfig {
  uint32_t address = 0;
  uint32_t expected = 0;  // signed SLTI or SLT
  int32_t cosine_threshold = 0;
  int32_t object_reg = 0;
  int32_t x_reg = 0;
  int32_t z_reg = 0;
  int32_t y_reg = 0;
  bool queue_guard = true;
};

// [widescreen.cull.aspect_cone]: the view-cone compares and the object queues.
struct AspectConeConfig {
  std::vector<AspectConeSiteConfig> sites;
  uint32_t forward_addr = 0;
  uint32_t object_type_offset = 0;
  uint32_t object_reg = 0;
  uint32_t x_reg = 0;
  uint32_t z_reg = 0;
  uint32_t y_reg = 0;
  uint32_t hysteresis_pixels = 0;
  uint32_t queue_reserve = 0;
  std::array<uint32_t, 3> queue_count_addrs{};
  std::array<uint32_t, 3> queue_capacities{};
  std::array<uint32_t, 3> queue_type_masks{};
};

// [widescreen.bg2d]: the game's 2D background layers.
struct Bg2dConfig {
  uint32_t count_site = 0;
  uint32_t startcol_site = 0;
  uint32_t startx_site = 0;
  uint32_t stream_left_site = 0;
  uint32_t stream_right_site = 0;
  uint32_t bufbase_site = 0;
  uint32_t cap_site = 0;
  uint32_t layer_base = 0x800971F8;
  uint32_t ring_base = 0x800A21B8;
  uint32_t map_size_addr = 0x800CD338;
  uint32_t layer_stride_addr = 0x8008EC10;
  uint32_t ring_cols = 64;
  uint32_t layer_count = 3;
  uint32_t layer_struct_stride = 84;
  uint32_t init_func = 0;
  uint32_t packet_cap = 1000;
};

// One [[draw_distance.clamp]] entry: before the ALU instruction at address
// runs, register reg is lowered to at most max.
struct DrawDistanceClampConfig {
  uint32_t address = 0;
  uint32_t expected = 0;
  int32_t reg = 0;
  int32_t max = 0;
};

struct GameConfig {
  // [game]
  std::filesystem::path game_toml_path;
  std::filesystem::path project_root;
  std::string name;
  std::string id;
  std::string region;
  int32_t players = 1;
  std::filesystem::path exe_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  uint32_t stack_base = 0x801FFFF0;
  std::vector<std::filesystem::path> disc_paths;
  std::vector<std::string> disc_serials;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string disc_sha1;

  // [netplay]
  bool require_cue = false;
  int32_t required_tracks = 0;
  bool has_required_leadout_lba = false;
  int32_t required_leadout_lba = 0;
  std::string required_disc_fp;
  std::vector<std::string> required_disc_fps;
  std::string local_viewport;
  std::string local_viewport_aspect;
  std::string local_viewport_renderer;
  std::vector<uint32_t> local_viewport_width_sites;
  uint32_t local_viewport_state_addr = 0;
  std::vector<uint32_t> local_viewport_state_values;
  bool content_negotiation = false;

  // [recompiler]: inputs and outputs of the ahead-of-time translation
  std::filesystem::path seeds_path;
  std::filesystem::path bios_thunks_path;
  std::filesystem::path bios_config_path;
  std::filesystem::path out_dir_path;
  bool strict = true;
  std::string discovery = "whole-image";
  std::string out_stem;
  std::vector<RecompilerPatch> patches;

  GameSettingsDefaults settings_defaults;

  // [widescreen]: sprite tagging and automatic UI grouping
  std::vector<uint32_t> sprite_tag_funcs;
  uint32_t sprite_anchor_addr = 0;
  bool hud_sprt_squash = false;
  bool auto_ui_squash = false;
  bool auto_ui_anchor_in_place = false;
  bool auto_ui_size_proportional = false;

  // [data_shards], [recompiler] site lists, [load_accel.vsync_query]
  std::vector<uint32_t> data_shard_funcs;
  std::vector<uint32_t> mod_function_entry_funcs;
  std::vector<uint32_t> mod_instruction_sites;
  std::vector<uint32_t> hot_funcs;
  bool load_charge_batch = false;
  std::vector<uint32_t> load_charge_batch_funcs;
  uint32_t vsync_query_func = 0;
  uint32_t vsync_counter_addr = 0;
  uint32_t vsync_gpustat_ptr_addr = 0;
  uint32_t vsync_timer1_ptr_addr = 0;
  uint32_t vsync_timer1_cache_addr = 0;
  std::vector<uint32_t> event_horizon_sites;
  std::vector<uint32_t> event_horizon_extra_sites;
  bool event_horizon_any = false;

  // [widescreen.cull] site lists and checked entries
  std::vector<uint32_t> bias_sites;
  std::vector<uint32_t> bias_lower_sites;
  std::vector<uint32_t> range_sites;
  std::vector<uint32_t> a1_sites;
  std::vector<uint32_t> screen_x_sites;
  std::vector<uint32_t> slti_sites;
  std::vector<uint32_t> slti_lower_sites;
  std::vector<uint32_t> bltz_sites;
  std::vector<uint32_t> negsub_sites;
  std::vector<uint32_t> vxrange_sites;
  std::vector<uint32_t> depth_sites;
  std::vector<uint32_t> plane_nx_sites;
  std::vector<uint32_t> xclip_load_sites;
  std::vector<uint32_t> nclip_keep_sites;
  std::vector<uint32_t> nclip_exact_sites;
  std::vector<uint32_t> branch_keep_sites;
  std::vector<CullKeepConfig> cull_keep_sites;
  std::vector<CullScaleConfig> cull_scale_sites;
  std::vector<CullAngleConfig> cull_angle_sites;

  // [widescreen.cull.aspect_cone] and the cull guards
  AspectConeConfig aspect_cone;
  uint32_t guard_pixels = 0;
  uint32_t activation_guard_pixels = 0;
  std::vector<uint32_t> screen_w_imms{0x140, 0x141};
  std::vector<uint32_t> screen_h_imms{0xE0, 0xF1};

  // [widescreen.backdrop], [widescreen.dome]
  std::vector<uint32_t> backdrop_x_sites;
  std::vector<uint32_t> backdrop_unsquash_funcs;
  std::vector<uint32_t> dome_call_sites;

  bool auto_screen_x = false;
  bool auto_backdrop = false;

  // [widescreen]: mode and native-wide switches
  bool full_2d = false;
  bool gte_game_mode = false;
  bool precise_nclip = false;
  uint32_t gameplay_state_addr = 0;
  std::vector<uint32_t> gameplay_state_values;
  bool native_wide = true;
  bool nw_hud_corners = false;
  uint32_t nw_left_hud_packet_lo = 0;
  uint32_t nw_left_hud_packet_hi = 0;
  bool nw_backdrop = false;
  bool clear_reveal = false;
  bool nw_flat_backdrop = false;
  bool nw_phase_backdrop = false;
  bool nw_textured_edges = false;
  int32_t nw_textured_edge_scale = 0;
  bool nw_full_mirror = false;
  std::vector<SignedXBoundConfig> signed_x_bounds;
  bool offer = true;
  bool offer_vulkan = false;  // [video] offer_vulkan
  bool adaptive_view = false;
  bool offer_ultrawide = false;

  Bg2dConfig bg2d;

  std::vector<uint32_t> bgez_sites;
  std::vector<uint32_t> clip_edge_x_load_sites;
  uint32_t clip_edge_width = 0;
  std::vector<MaskedRejectConfig> masked_reject_sites;

  std::vector<DrawDistanceClampConfig> draw_distance_clamps;
};

// Reads and checks game.toml; throws std::exception whose what() is the
// one-line reason on the first refused value.
GameConfig config_load_game_toml(const std::filesystem::path& path);

// [video] fov_scale of the game description, for the GTE's field of view
// (gte_set_fov_scale); 1.0 when absent, and 1.0 with a notice on standard
// error when malformed or when the file cannot be read.
double gte_fov_scale_from_toml(const char* path);

// Folds the configured code sites into one value that names the overlay
// cache folder; order and repetition of plain list entries do not matter.
uint32_t config_site_fingerprint(const GameConfig& config);

// Mixes name, then list sorted ascending without repeats (done in place),
// its count and its values into the running fingerprint.
void config_fingerprint_mix_list(uint32_t& hash, std::string_view name, std::vector<uint32_t>& list);
