/*
 * Uploads software-drawn images to streaming textures and draws them over the frame, the toast
 * first and the save-state menu on top. Each image has its own cache slot, which is rebuilt when
 * its size or renderer changes. The slots have to be released before their renderer is destroyed,
 * because SDL frees a renderer's textures with it and would leave the slots pointing at them.
 */
#include "menus/menu_overlay.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "diag/osd_messages.h"
#include "menus/hooks/shell.h"
#include "menus/menu_savestate.h"

namespace {

struct OverlayTexture {
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  SDL_Renderer* renderer = nullptr;
};
OverlayTexture caches[2];

// The renderer's logical size, else its output size, else 640 x 480.
void target_size(SDL_Renderer* renderer, int* w, int* h) {
  *w = *h = 0;
  SDL_RendererLogicalPresentation mode;
  // With no logical presentation set, SDL reports 0 x 0, which leads on to the output size.
  if (!SDL_GetRenderLogicalPresentation(renderer, w, h, &mode) || *w <= 0 || *h <= 0)
    if (!SDL_GetCurrentRenderOutputSize(renderer, w, h)) *w = *h = 0;
  if (*w <= 0) *w = kMenuImageWidth;
  if (*h <= 0) *h = kMenuImageHeight;
}

}  // namespace

void menu_overlay_blit_sdl(SDL_Renderer* renderer, int cache, const uint32_t* pixels, int w, int h, int y,
                           int target_w, int target_h) {
  OverlayTexture& slot = caches[cache];
  if (slot.texture == nullptr || slot.width != w || slot.height != h || slot.renderer != renderer) {
    if (slot.texture != nullptr) SDL_DestroyTexture(slot.texture);
    slot = {SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h), w, h, renderer};
    if (slot.texture == nullptr) {
      slot = {};
      return;
    }
    SDL_SetTextureBlendMode(slot.texture, SDL_BLENDMODE_BLEND);
    // Whole pixels, as the OpenGL present end draws the same images.
    SDL_SetTextureScaleMode(slot.texture, SDL_SCALEMODE_NEAREST);
  }
  void* locked = nullptr;
  int pitch = 0;
  if (!SDL_LockTexture(slot.texture, nullptr, &locked, &pitch)) return;
  // Copied row by row because the texture's pitch may be larger than w * 4 bytes.
  for (int row = 0; row < h; ++row)
    std::memcpy(static_cast<uint8_t*>(locked) + size_t(row) * size_t(pitch), pixels + size_t(row) * size_t(w),
                size_t(w) * 4);
  SDL_UnlockTexture(slot.texture);
  const SDL_FRect to{0.0f, float(y), float(target_w > 0 ? target_w : w), float(target_h > 0 ? target_h : h)};
  SDL_RenderTexture(renderer, slot.texture, nullptr, &to);
}

void menu_overlay_present_sdl(SDL_Renderer* renderer) {
  if (renderer == nullptr) return;
  int W = 0, H = 0;
  const uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  if (diag_osd_toast_image(&pixels, &w, &h) && pixels != nullptr && w > 0 && h > 0) {
    target_size(renderer, &W, &H);
    // Scales the toast from a 480-line picture to the target: 16 lines on a target 960 high become
    // 960 * 16 / 480 = 32. A result below 8 lines (3840 / 480) is not used, and the image keeps
    // its own height.
    const int lines = int64_t(H) * h < 3840 ? h : int(int64_t(H) * h / 480);
    // A slide of 0 puts the toast just below the picture; at 0.5, 32 lines show their upper 16.
    const int y = H - int(diag_osd_toast_slide() * float(lines) + 0.5f);
    menu_overlay_blit_sdl(renderer, 0, pixels, w, h, y, W, lines);
  }
  if (!menu_savestate_render(&pixels, &w, &h)) return;
  // target_size gives at least 1, so 0 means that no toast has asked for it yet.
  if (W == 0) target_size(renderer, &W, &H);
  menu_overlay_blit_sdl(renderer, 1, pixels, w, h, 0, W, H);
}

void menu_overlay_release_sdl() {
  for (OverlayTexture& slot : caches) {
    if (slot.texture != nullptr) SDL_DestroyTexture(slot.texture);
    slot = {};
  }
}

// The clock goes first, so the frame shows the toast at its current position.
void menu_present_while_modal() {
  diag_osd_tick(double(SDL_GetTicks()));
  menus_shell_hooks.shell_present_last_frame();
}
