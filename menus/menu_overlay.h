// Laying the toast and the save-state menu images over the picture on SDL's
// 2D renderer, and the presentation step of software-drawn modal loops.
#pragma once

#include <cstdint>

struct SDL_Renderer;

// Draws the toast and the menu over the renderer's current target.
void menu_overlay_present_sdl(SDL_Renderer* renderer);
// Draws a w x h ARGB image through the texture cache of `cache` (0 toast,
// 1 menu) into (0, y, target_w, target_h); a target size of 0 or less means
// the image's own.
void menu_overlay_blit_sdl(SDL_Renderer* renderer, int cache, const uint32_t* pixels, int w, int h, int y,
                           int target_w, int target_h);
// Releases the cached textures.
void menu_overlay_release_sdl();
// One step of a modal loop: the message clock, then the last frame again with
// the overlays.
void menu_present_while_modal();
