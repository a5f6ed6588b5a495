// game.toml [video]: the game's defaults for the renderer, resolution,
// filters, precision geometry, FMV handling, frame pacing and aspect.
#include <fmt/format.h>
#include <toml.hpp>

#include <string>

#include "config/game_defaults_keys.h"
#include "config/game_defaults_reader.h"

namespace {

// Reads the [video] table into GameSettingsDefaults through five group readers, called in turn by
// config_read_video_defaults. Small helpers carry the common shapes: a word looked up in a table,
// an integer in a range, a resolution given as lines or as a word. Each stores into the field it
// is handed and leaves it untouched when the key is absent. Unacceptable values go to
// config_refuse, except scanline_strength, which is clamped, and a few numbers that are stored
// without a range test.
constexpr ConfigWord kAntialiasingModes[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
// The numbers are stored in the settings, so they matter beyond this table. "xbr" is 3, with no
// word for 2, and must not be renumbered to close the gap.
constexpr ConfigWord kTextureFilters[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
constexpr ConfigWord kFmvFilters[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
constexpr ConfigWord kRenderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
constexpr ConfigWord kTextureLods[] = {{"off", 0}, {"mipmap", 1}};
// "scaled" is accepted as another spelling of "on": both store 1.
constexpr ConfigWord kDitherings[] = {{"on", 1}, {"off", 0}, {"fine", 2}, {"scaled", 1}};
constexpr ConfigWord kPgxpSeams[] = {{"off", 0}, {"fine", 1}, {"wide", 2}};
constexpr ConfigWord kCrtFilters[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
constexpr ConfigWord kFrameGenerationMethods[] = {{"redraw", 0}, {"reprojection", 1}};
// Several words share a number: "on" and "vsync" store 1, "off" and "immediate" store 0.
// "adaptive" is negative, so code that reads this field must not treat every nonzero value alike.
constexpr ConfigWord kVsyncModes[] = {{"on", 1},        {"vsync", 1},     {"off", 0},
                                      {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}};

// A word key: the message holds "{}" for the text, or shows no value.
template <size_t N>
void read_word(const toml::value& section, const char* key, const ConfigWord (&words)[N], int32_t& field,
               const char* message) {
  const toml::value* value = config_toml_find(section, key);
  if (!value) return;
  const std::string& text = value->as_string().str;
  // The message is formatted at run time with the text as its argument. A message without "{}"
  // still works, because fmt ignores an unused argument; the pgxp_seam message relies on this.
  if (!config_match_word(words, text, &field)) config_refuse(fmt::format(fmt::runtime(message), text));
}

// An integer tested on its full 64 bits.
void read_int(const toml::value& section, const char* key, int32_t& field, int64_t low, int64_t high,
              const char* message) {
  const toml::value* value = config_toml_find(section, key);
  if (!value) return;
  const int64_t number = value->as_integer();
  // Comparing before the cast matters: 4294967297 would narrow to 1 and pass as a valid small
  // setting.
  if (number < low || number > high) config_refuse(fmt::format(fmt::runtime(message), number));
  field = static_cast<int32_t>(number);
}

// An integer narrowed to its low 32 bits before the test.
int32_t narrow_int32(const toml::value& value) { return static_cast<int32_t>(value.as_integer()); }

// A line count or a resolution word; one message for every refusal.
void read_resolution(const toml::value& section, const char* key, int32_t& field, const char* message) {
  const toml::value* value = config_toml_find(section, key);
  if (!value) return;
  // An integer outside 2..8640 falls through to the shared refusal at the end, as do other types.
  // The number 1 is refused too, so native resolution has to be written as a word. A string of
  // digits such as "1080" is also accepted, through config_parse_resolution_name.
  if (value->is_integer()) {
    const int64_t lines = value->as_integer();
    if (lines >= 2 && lines <= 8640) {
      field = static_cast<int32_t>(lines);
      return;
    }
  } else if (value->is_string() && config_parse_resolution_name(value->as_string().str.c_str(), &field)) {
    return;
  }
  config_refuse(message);
}

// bloom and supersample take an integer as the nearest double; any other
// type fails with toml11's cast error.
double cast_float(const toml::value& value) {
  if (value.is_integer()) return static_cast<double>(value.as_integer());
  return value.cast<toml::value_t::floating>();
}

// The limits appear twice in each read_int call, as arguments and inside the message, so change
// both together.
void read_resolution_keys(GameSettingsDefaults& s, const toml::value& section) {
  read_int(section, "supersampling", s.supersampling, 1, 32, "[video] supersampling out of range (1..32): {}");
  read_int(section, "depth24_trailing_margin", s.depth24_trailing_margin, 0, 64,
           "[video] depth24_trailing_margin out of range (0..64): {}");
  read_resolution(section, "internal_resolution", s.internal_resolution,
                  "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number "
                  "of lines");
  config_read_bool_key(section, "dynamic_resolution", s.dynamic_resolution);
  // Read separately from internal_resolution: the two are not compared, so a minimum above the
  // main resolution is not refused here.
  read_resolution(section, "dynamic_resolution_min", s.dynamic_resolution_min,
                  "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
                  "number of lines");
  read_int(section, "resolution_reference_lines", s.resolution_reference_lines, 120, 1024,
           "[video] resolution_reference_lines out of range (120..1024): {}");
  read_int(section, "window_width", s.window_width, 640, 7680, "[video] window_width out of range (640..7680): {}");
}

void read_image_keys(GameSettingsDefaults& s, const toml::value& section, const std::filesystem::path& project_root) {
  config_read_bool_key(section, "antialiasing", s.antialiasing);
  read_word(section, "antialiasing_mode", kAntialiasingModes, s.antialiasing_mode,
            "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
  if (const toml::value* value = config_toml_find(section, "bloom")) {
    const double bloom = cast_float(*value);
    // Written as a negated range so that NaN, which TOML allows, fails both comparisons and is
    // refused. A plain "below 0 or above 2" test would let it through.
    if (!(bloom >= 0.0 && bloom <= 2.0)) config_refuse(fmt::format("[video] bloom out of range (0.0..2.0): {}", bloom));
    s.bloom = static_cast<float>(bloom);
  }
  if (const toml::value* value = config_toml_find(section, "post_shader")) {
    const std::string& text = value->as_string().str;
    // An empty text leaves the field alone and does not turn into the bare project folder. An
    // absolute path replaces the root when joined.
    if (!text.empty()) s.post_shader = project_root / std::filesystem::path(text);
  }
  if (const toml::value* value = config_toml_find(section, "supersample")) {
    const double factor = cast_float(*value);
    if (!(factor >= 1.0 && factor <= 4.0))
      config_refuse(fmt::format("[video] supersample out of range (1.0..4.0): {}", factor));
    // Stored in thousandths as an integer, 1000 to 4000. Adding 0.5 rounds to the nearest, since
    // truncation alone would lose one whenever the product lands just under a whole number. 2.25
    // becomes 2250.
    s.supersample_permille = static_cast<int32_t>(factor * 1000.0 + 0.5);
  }
  read_word(section, "texture_filtering", kTextureFilters, s.texture_filtering,
            "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}");
  read_word(section, "fmv_filter", kFmvFilters, s.fmv_filter,
            "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
  read_word(section, "renderer", kRenderers, s.renderer,
            "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
  config_read_bool_key(section, "offer_vulkan", s.offer_vulkan);
}

void read_precision_keys(GameSettingsDefaults& s, const toml::value& section) {
  config_read_bool_key(section, "geometry_correction", s.geometry_correction);
  config_read_bool_key(section, "perspective_texturing", s.perspective_texturing);
  config_read_bool_key(section, "pgxp_cpu_mode", s.pgxp_cpu_mode);
  // The lookup guards config_read_float_field, whose toml::find throws on a missing key. The value
  // is stored without a range test, and the flag marks it as configured.
  if (config_toml_find(section, "pgxp_tolerance")) {
    s.pgxp_tolerance = config_read_float_field(section, "pgxp_tolerance");
    s.has_pgxp_tolerance = true;
  }
  config_read_bool_key(section, "pgxp_position_fallback", s.pgxp_position_fallback, &s.has_pgxp_position_fallback);
  config_read_bool_key(section, "pgxp_preserve_projection", s.pgxp_preserve_projection);
  config_read_bool_key(section, "fmv_chroma_smoothing", s.fmv_chroma_smoothing);
  read_word(section, "texture_lod", kTextureLods, s.texture_lod,
            "[video] texture_lod must be \"off\" or \"mipmap\": {}");
  if (const toml::value* value = config_toml_find(section, "anisotropic_filtering")) {
    const int32_t level = narrow_int32(*value);
    if (level < 1 || level > 16) config_refuse(fmt::format("[video] anisotropic_filtering must be 1..16: {}", level));
    s.anisotropic_filtering = level;
  }
  config_read_bool_key(section, "accurate_blending", s.accurate_blending);
  read_word(section, "dithering", kDitherings, s.dithering,
            "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
  config_read_bool_key(section, "pgxp_depth_buffer", s.pgxp_depth_buffer);
  config_read_bool_key(section, "pgxp_color_correction", s.pgxp_color_correction);
  // Unlike the tolerance, this has no flag, so a configured value cannot be told from an equal
  // initial one.
  if (config_toml_find(section, "pgxp_depth_threshold"))
    s.pgxp_depth_threshold = config_read_float_field(section, "pgxp_depth_threshold");
  read_word(section, "pgxp_seam", kPgxpSeams, s.pgxp_seam, "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
  config_read_bool_key(section, "pgxp_mod_only", s.pgxp_mod_only);
}

void read_presentation_keys(GameSettingsDefaults& s, const toml::value& section) {
  read_word(section, "crt_filter", kCrtFilters, s.crt_filter,
            "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
  config_read_bool_key(section, "scanlines", s.scanlines);
  if (config_toml_find(section, "scanline_strength")) {
    const double strength = config_read_float_field(section, "scanline_strength");
    // Clamped, not refused: 1.7 becomes 1.0 and -0.5 becomes 0.0.
    s.scanline_strength = strength < 0.0 ? 0.0 : (strength > 1.0 ? 1.0 : strength);
  }
  config_read_bool_key(section, "auto_skip_fmv", s.auto_skip_fmv);
  config_read_bool_key(section, "offer_skip_fmv", s.offer_skip_fmv);
  // These three numbers keep their low 32 bits and have no range test, so 0xFFFFFFFF is stored as
  // -1. Code that needs the unsigned value can cast the field back.
  if (const toml::value* value = config_toml_find(section, "fmv_skip_total_table"))
    s.fmv_skip_total_table = narrow_int32(*value);
  if (const toml::value* value = config_toml_find(section, "fmv_skip_movie_id"))
    s.fmv_skip_movie_id = narrow_int32(*value);
  if (const toml::value* value = config_toml_find(section, "fmv_skip_end_total"))
    s.fmv_skip_end_total = narrow_int32(*value);
  config_read_bool_key(section, "fmv_skip_no_xa", s.fmv_skip_no_xa);
  if (const toml::value* value = config_toml_find(section, "fmv_skip_no_xa_hold")) {
    const int32_t hold = narrow_int32(*value);
    // Counted in vblanks, not in milliseconds or frames of the movie.
    if (hold < 4 || hold > 3600) config_refuse("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    s.fmv_skip_no_xa_hold = hold;
  }
}

void read_pacing_keys(GameSettingsDefaults& s, const toml::value& section) {
  config_read_bool_key(section, "low_latency_input", s.low_latency_input);
  config_read_bool_key(section, "texture_window_batching", s.texture_window_batching);
  config_read_bool_key(section, "render_thread", s.render_thread);
  config_read_bool_key(section, "present_thread", s.present_thread);
  config_read_bool_key(section, "frame_generation", s.frame_generation);
  read_word(section, "frame_generation_method", kFrameGenerationMethods, s.frame_generation_method,
            "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
  read_word(section, "vsync", kVsyncModes, s.vsync,
            "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
  config_read_bool_key(section, "frame_interpolation", s.frame_interpolation);
  if (const toml::value* value = config_toml_find(section, "frame_interpolation_fps")) {
    const int32_t fps = narrow_int32(*value);
    // 0 is let through before the lower limit applies. 60 is refused, as are negative numbers, and
    // there is no upper limit.
    if (fps != 0 && fps < 90) config_refuse("[video] frame_interpolation_fps must be 0 (display) or >= 90");
    s.frame_interpolation_fps = fps;
  }
  config_read_bool_key(section, "offer_frame_interpolation", s.offer_frame_interpolation);
  if (const toml::value* value = config_toml_find(section, "aspect_ratio")) {
    const std::string& text = value->as_string().str;
    // Width and height are written together, and only after the whole text is accepted, so a
    // refusal never leaves half of a new ratio behind.
    if (!config_parse_aspect_ratio(text, &s.aspect_width, &s.aspect_height))
      config_refuse(fmt::format(
          "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
          "\"16:9\"): {}",
          text));
  }
}

}  // namespace

// The groups store into separate fields, so their order does not change the result. It only
// decides which bad key is reported first when there are several.
void config_read_video_defaults(GameSettingsDefaults& s, const toml::value& section,
                                const std::filesystem::path& project_root) {
  read_resolution_keys(s, section);
  read_image_keys(s, section, project_root);
  read_precision_keys(s, section);
  read_presentation_keys(s, section);
  read_pacing_keys(s, section);
}
