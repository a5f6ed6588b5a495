#include "shell/display_export.h"

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "shell/port_settings.h"

namespace {

struct ExportRow {
  const char* key;
  const char* variable;
};

// The first five rows are the window keys, the only ones kept when the
// original-rendering test mode is on.
constexpr ExportRow kExportRows[] = {
    {"fill", "PS1_CALVANE_FILL_SCREEN"},     {"aspect", "PS1_CALVANE_OUTPUT_ASPECT"},
    {"width", "PS1_CALVANE_WINDOW_WIDTH"},   {"height", "PS1_CALVANE_WINDOW_HEIGHT"},
    {"refresh", "PS1_CALVANE_REFRESH_HZ"},   {"resolution", "PSX_INTERNAL_RESOLUTION"},
    {"aa", "PSX_AA_MODE"},                   {"filter", "PSX_TEXTURE_FILTER"},
    {"geometry", "PSX_GEOMETRY_CORRECTION"}, {"perspective", "PSX_PERSPECTIVE_TEXTURING"},
    {"cpu", "PSX_PGXP_CPU_MODE"},            {"color", "PSX_PGXP_COLOR"},
    {"lod", "PSX_TEXTURE_LOD"},              {"aniso", "PSX_ANISO"},
    {"fmv", "PSX_FMV_CHROMA"},               {"vsync", "PSX_VSYNC"},
    {"bloom", "PSX_BLOOM"},
};
constexpr int kWindowRows = 5;

bool original_rendering() {
  return platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PS1_CALVANE_TEST_ORIGINAL"));
}

}  // namespace

void shell_export_display_env() {
  const PortSettings& settings = shell_port_settings();
  int row = 0;
  for (const ExportRow& entry : kExportRows) {
    const bool window_row = row++ < kWindowRows;
    if (!window_row && original_rendering()) continue;
    const std::string value = settings.get(entry.key, "");
    if (!value.empty()) setenv(entry.variable, value.c_str(), 1);
  }
  if (!original_rendering()) {
    const std::string style = settings.get("style", "");
    if (style == "vibrant" || style == "neutral") {
      const std::filesystem::path preset = settings.path().parent_path() / "calvane-postfx" / (style + ".pfx");
      setenv("PSX_POST_SHADER", preset.string().c_str(), 1);
    }
  }
  if (platform_env_text("PS1_CALVANE_FILL_SCREEN") == nullptr) setenv("PS1_CALVANE_FILL_SCREEN", "1", 1);
}
