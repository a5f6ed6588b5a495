// The game description's default field-of-view scale, read on its own: a
// malformed value falls back to 1.0 with a notice instead of refusing the file.
#include <exception>

#include "config/game_config.h"
#include "platform/print.h"
#include "text/toml_parse.h"

namespace {

double ignored(const char* reason) {
  platform_print_stderr("varnlode: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", reason);
  return 1.0;
}

}  // namespace

double gte_fov_scale_from_toml(const char* path) {
  double scale = 0;
  try {
    const toml::value root = toml_parse_file(path);
    if (!root.is_table() || !root.contains("video")) return 1.0;
    const toml::value& video = root.at("video");
    if (!video.is_table() || !video.contains("fov_scale")) return 1.0;
    const toml::value& value = video.at("fov_scale");
    if (value.is_integer()) {
      scale = static_cast<double>(value.as_integer());
    } else if (value.is_floating()) {
      scale = value.as_floating();
    } else {
      return ignored("must be a number");
    }
  } catch (const std::exception& e) {
    return ignored(e.what());
  }
  if (!(scale > 0 && scale <= 8)) return ignored("must be > 0 and <= 8");
  return scale;
}
