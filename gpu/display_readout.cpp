// The displayed picture as 8-bit RGB, through the screen colour model for
// 15-bit pixels.
#include <algorithm>

#include "gpu/display.h"
#include "gpu/ports.h"
#include "gpu/gpu_state.h"
#include "platform/platform.h"

namespace {
// Converts displayed video memory to 8-bit colour, one pixel or one 24-bit row at a time. Choosing
// a model only marks the lookup table stale; the next 15-bit pixel rebuilds it. 24-bit pixels
// bypass the table.
uint32_t selected_model = 0;
bool table_valid = false;
ScreenColourTable* table = nullptr;

void rebuild_table() {
  table_valid = true;
  gpu_screen_table_free(table);
  table = nullptr;
  int model = int(selected_model);
  int overridden;
  // A recognised PSX_SCREEN value wins over the selected model. It is consulted only when the
  // table is rebuilt.
  if (gpu_screen_model_parse(platform_env_text("PSX_SCREEN"), &overridden)) model = overridden;
  if (model == 0) return;
  const ScreenColourParams params{model, -1.0, 0};
  table = gpu_screen_table_build(&params);
  // An identity table changes nothing worth a lookup, so it is freed and null selects the direct
  // shift path.
  if (table && table->identity) {
    gpu_screen_table_free(table);
    table = nullptr;
  }
}
}  // namespace

void gpu_set_screen_model(uint32_t model) {
  if (model >= 4) model = 0;
  if (model == selected_model) return;
  selected_model = model;
  table_valid = false;
}

void gpu_display_pixel_rgb(const uint16_t* vram, const DisplayGeometry* g, int x, int y, uint8_t* r,
                           uint8_t* gr, uint8_t* b) {
  if (g->is_24bit) {
    const uint8_t* row =
        reinterpret_cast<const uint8_t*>(vram + ((y + g->vram_y) & 0x1FF) * kVramWidth);
    const int c = 3 * x + 2 * (g->vram_x & 0x3FF);
    // A pixel needs three bytes and a row has 2048, so 2045 is the last possible start. Pixels
    // past it are black, while 15-bit pixels wrap to the row start.
    if (c >= 0 && c <= 2045) {
      *r = row[c];
      *gr = row[c + 1];
      *b = row[c + 2];
    } else {
      *r = *gr = *b = 0;
    }
    return;
  }
  const uint16_t p = vram[((y + g->vram_y) & 0x1FF) * kVramWidth + ((x + g->vram_x) & 0x3FF)];
  if (!table_valid) rebuild_table();
  if (table) {
    gpu_screen_table_lookup(table, p, r, gr, b);
  } else {
    *r = uint8_t((p & 0x1F) << 3);
    *gr = uint8_t(((p >> 5) & 0x1F) << 3);
    *b = uint8_t(((p >> 10) & 0x1F) << 3);
  }
}

void gpu_display_pixel_rgb_vram(const DisplayGeometry* g, int x, int y, uint8_t* r, uint8_t* gr,
                                uint8_t* b) {
  gpu_display_pixel_rgb(gpu_vram(), g, x, y, r, gr, b);
}

uint32_t gpu_display_pixel_argb(const DisplayGeometry* g, int x, int y) {
  uint8_t r, gr, b;
  gpu_display_pixel_rgb(gpu_vram(), g, x, y, &r, &gr, &b);
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(gr) << 8 | b;
}

void gpu_display_row_24bit(const DisplayGeometry* g, int line, uint32_t* out, int count) {
  const uint8_t* row =
      reinterpret_cast<const uint8_t*>(gpu_vram() + ((line + g->vram_y) & 0x1FF) * kVramWidth);
  const int s = (2 * g->vram_x) & 0x7FE;
  int n = 0;
  // At 2046 only two bytes remain, too few for a pixel. The division below would truncate to 0 and
  // still yield one pixel, hence the separate test. From offset 0, 682 pixels fit.
  if (s != 2046) {
    n = std::min(count, (2045 - s) / 3 + 1);
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = row + s + 3 * i;
      out[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  }
  for (int i = std::max(n, 0); i < count; ++i) out[i] = 0xFF000000u;
}
