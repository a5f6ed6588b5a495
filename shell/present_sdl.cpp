/*
 * Carries a finished ARGB image from the present buffer to the window. The caller grows the buffer
 * and fills it, for a 24-bit display through the decoder here; shell_present_image then uploads it
 * to a streaming texture, draws it with the menu over it and swaps. The shared presenter record
 * must hold a renderer first, as the present calls return at once without one. The texture only
 * grows until it is released, so an image may fill just its top-left part. The last source and
 * target rectangles are kept so that a modal menu can redraw the picture without a new upload.
 */
#include "shell/present_sdl.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <new>
#include <vector>

#include "diag/frame_latency.h"
#include "diag/gpu_timeline.h"
#include "gpu/display.h"
#include "menus/menus.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "render_gl/present_rect.h"
#include "shell/pacing.h"
#include "shell/present_shot.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint64_t kSlowPresentMs = 251;

SoftwarePresenter presenter;
std::vector<uint32_t> present_buffer;
std::vector<uint32_t> guard_row;
SDL_Texture* texture = nullptr;
int texture_w = 0, texture_h = 0;
bool texture_nearest = false;
uint32_t slow_presents = 0;
int blackout_frames = 0;
// The last present's rectangles, drawn again under a modal menu.
bool last_frame = false;
SDL_FRect last_src{}, last_dst{};

void paint_black(uint32_t* row, size_t count) { std::fill(row, row + count, kOpaqueBlack); }

// Switches vsync off once three presents in total, not in a row, were slow. The time is cut to
// whole milliseconds, so 250.9 ms counts as 250 and is not slow. If SDL refuses the switch, the
// flag stays clear and the next slow present tries again.
void count_slow_present(uint64_t t0, uint64_t t1) {
  PacingState& pacing = shell_pacing();
  if (pacing.vsync_dropped) return;
  if ((t1 - t0) * 1000 / SDL_GetPerformanceFrequency() < kSlowPresentMs) return;
  if (++slow_presents >= 3 && SDL_SetRenderVSync(presenter.renderer, 0)) pacing.vsync_dropped = true;
}

}  // namespace

SoftwarePresenter& shell_software_presenter() { return presenter; }

// The aspect is stored even without a renderer, but logical_width changes only with one, so the
// call has to come again after the renderer is made. Multiplying before dividing keeps the
// precision: 16:9 at scale 2 gives 16 * 960 / 9 = 1706 by 960.
void shell_present_set_aspect(int num, int den) {
  presenter.aspect_num = num;
  presenter.aspect_den = den;
  if (presenter.renderer == nullptr) return;
  const int height = 480 * presenter.scale;
  presenter.logical_width = num * height / den;
  SDL_SetRenderLogicalPresentation(presenter.renderer, presenter.logical_width, height,
                                   SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

SDL_Renderer* shell_create_sdl_renderer(SDL_Window* window, unsigned vsync_request) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, nullptr);
  if (renderer != nullptr && vsync_request > 1) SDL_SetRenderVSync(renderer, 1);
  return renderer;
}

// Growing may move the pixels, so a pointer taken from shell_present_pixels before this call must
// be fetched again.
bool shell_ensure_present_buffer(size_t pixels) {
  if (present_buffer.size() >= pixels) return true;
  try {
    present_buffer.resize(pixels);
  } catch (const std::bad_alloc&) {
    platform_print_stderr("varnlode: failed to allocate %zu present pixels\n", pixels);
    return false;
  }
  return true;
}

uint32_t* shell_present_pixels() { return present_buffer.data(); }

int shell_ensure_present_texture(int w, int h) {
  if (texture != nullptr && texture_w >= w && texture_h >= h) return 0;
  // Each side keeps its largest size, so displays that switch modes do not remake the texture each
  // time: 640 x 480 followed by 320 x 512 gives 640 x 512.
  const int new_w = std::max(texture_w, w), new_h = std::max(texture_h, h);
  SDL_Texture* made =
      SDL_CreateTexture(presenter.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, new_w, new_h);
  if (made == nullptr) {
    platform_print_stderr("varnlode: SDL_CreateTexture %dx%d failed: %s\n", new_w, new_h, SDL_GetError());
    return -1;
  }
  SDL_SetTextureScaleMode(made, presenter.filter ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
  texture_nearest = !presenter.filter;
  // The old texture goes only after the new one exists, so a failed creation leaves the old one
  // usable. Its pixels are not carried over; the caller has to upload again.
  if (texture != nullptr) SDL_DestroyTexture(texture);
  texture = made;
  texture_w = new_w;
  texture_h = new_h;
  return 0;
}

void shell_request_fmv_blackout(int frames) { blackout_frames = frames; }

int shell_render_24bit_display(const DisplayGeometry* g, uint32_t* out, unsigned width) {
  if (out == nullptr || width == 0 || g->frame_height <= 0) return 0;
  // Starting from black leaves borders around the decoded rows. With height 240, frame_height 240
  // and top_offset 16, rows becomes 224 and fills frame rows 16 to 239.
  paint_black(out, size_t(width) * size_t(g->frame_height));
  if (g->top_offset >= g->frame_height) return 1;
  const int rows = std::min(g->height, g->frame_height - g->top_offset);
  for (int j = 0; j < rows; ++j)
    gpu_display_row_24bit(g, g->top_cut + j, out + size_t(g->top_offset + j) * width, int(width));
  if (width < 8) return 1;
  // The picture is decoded and then covered. The count drops only for frames that get this far,
  // not for those that returned earlier.
  if (blackout_frames >= 1) {
    --blackout_frames;
    for (int j = 0; j < rows; ++j) paint_black(out + size_t(g->top_offset + j) * width, width);
    return 1;
  }
  const int crop = presenter.fmv_crop;
  if (crop >= 1 && unsigned(crop) <= width - 1) {
    const uint32_t movie = gpu_display_fmv_width(uint32_t(g->vram_x), width);
    // The narrower of the movie's own width and the cropped width wins. At width 320 and crop 8
    // the limit is 312: a movie width of 300 keeps 300 columns, while 0 or 316 keeps 312.
    const unsigned kept = movie > 0 && movie < width - unsigned(crop) ? movie : width - unsigned(crop);
    for (int j = 0; j < rows; ++j) paint_black(out + size_t(g->top_offset + j) * width + kept, width - kept);
  }
  return 1;
}

void shell_present_image(int w, int h, bool four_three, bool is_24bit, int lines, const DisplayGeometry& geometry) {
  SDL_Renderer* renderer = presenter.renderer;
  if (renderer == nullptr) return;
  if (shell_ensure_present_texture(w, h) == 0) {
    const SDL_Rect whole{0, 0, w, h};
    SDL_UpdateTexture(texture, &whole, present_buffer.data(), w * 4);
    // Filtering must never read stale texels below the image.
    if (h < presenter.scale * 576) {
      if (guard_row.size() < size_t(w)) guard_row.assign(size_t(w), kOpaqueBlack);
      const SDL_Rect row{0, h, w, 1};
      SDL_UpdateTexture(texture, &row, guard_row.data(), w * 4);
    }
  }
  // Packs the display origin into one word with y in the upper half: x 320, y 256 becomes
  // 0x01000140.
  diag_gpu_timeline_push(6, 3, geometry.vram_y << 16 | geometry.vram_x);
  PresentPlacement placement;
  placement.scale = presenter.scale;
  placement.logical_width = presenter.logical_width;
  placement.four_three = four_three;
  placement.aspect_num = presenter.aspect_num;
  placement.aspect_den = presenter.aspect_den;
  placement.lines = lines;
  placement.fill_screen = platform_env_text("PS1_CALVANE_FILL_SCREEN");
  placement.output_aspect = platform_env_text("PS1_CALVANE_OUTPUT_ASPECT");
  int output_w = 0, output_h = 0;
  if (SDL_GetCurrentRenderOutputSize(renderer, &output_w, &output_h) && output_w >= 1 && output_h >= 1) {
    // Without a logical size, drawing (the overlays included) is in output pixels.
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    placement.output_w = output_w;
    placement.output_h = output_h;
  }
  const PresentRect rect = shell_present_rect(placement);
  // 24-bit pictures are drawn unfiltered whatever the filter setting. texture_nearest mirrors the
  // texture's current mode, so SDL is called only on a change.
  const bool nearest = !presenter.filter || is_24bit;
  if (texture != nullptr && nearest != texture_nearest) {
    SDL_SetTextureScaleMode(texture, nearest ? SDL_SCALEMODE_NEAREST : SDL_SCALEMODE_LINEAR);
    texture_nearest = nearest;
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (texture != nullptr) {
    const SDL_FRect src{0, 0, float(w), float(h)};
    const SDL_FRect dst{float(rect.x), float(rect.y), float(rect.w), float(rect.h)};
    SDL_RenderTexture(renderer, texture, &src, &dst);
    last_src = src;
    last_dst = dst;
    last_frame = true;
  }
  menu_overlay_present_sdl(renderer);
  // The shot is read after the menu is drawn, so it includes the menu, and before the swap, since
  // the back buffer's contents are undefined afterwards.
  shell_serve_present_shot(renderer);
  diag_latency_stamp(kLatencySwapBegin);
  const uint64_t t0 = SDL_GetPerformanceCounter();
  SDL_RenderPresent(renderer);
  count_slow_present(t0, SDL_GetPerformanceCounter());
  diag_latency_stamp(kLatencySwapEnd);
}

// Leaves the texture and last rectangles alone, so a later redraw of the last frame still shows
// the picture from before the black.
void shell_present_black() {
  SDL_Renderer* renderer = presenter.renderer;
  if (renderer == nullptr) return;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  menu_overlay_present_sdl(renderer);
  diag_latency_stamp(kLatencySwapBegin);
  SDL_RenderPresent(renderer);
  diag_latency_stamp(kLatencySwapEnd);
}

void shell_present_last_sdl_frame() {
  SDL_Renderer* renderer = presenter.renderer;
  if (renderer == nullptr) return;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (texture != nullptr && last_frame) SDL_RenderTexture(renderer, texture, &last_src, &last_dst);
  menu_overlay_present_sdl(renderer);
  shell_serve_present_shot(renderer);
  SDL_RenderPresent(renderer);
}

// Destroying an SDL renderer also frees its textures, so the menu's images and the texture are
// released first. Clearing the sizes and last_frame makes the next present build a new texture and
// keeps a redraw from using old rectangles.
void shell_release_software_presenter() {
  menu_overlay_release_sdl();
  if (texture != nullptr) SDL_DestroyTexture(texture);
  texture = nullptr;
  texture_w = texture_h = 0;
  last_frame = false;
  if (presenter.renderer != nullptr) SDL_DestroyRenderer(presenter.renderer);
  presenter.renderer = nullptr;
}
