// The adaptive display aspect a mod can choose: the picture follows the
// window's shape, from 4:3 up to the mod's widest aspect.
#pragma once

#include <cstdint>

struct SDL_Window;

struct DisplayAspect {
  int32_t num = 4;
  int32_t den = 3;
};

// The aspect for a window of width x height (both 1 or more): 4:3 when the
// window is no wider than that, else the mod's limit (0:0 for none) when the
// window reaches it, else the window's own shape in lowest terms.
DisplayAspect shell_adaptive_aspect(int32_t width, int32_t height, uint32_t limit_num, uint32_t limit_den);

// Once per frame while the mod's adaptive policy is on: a changed aspect is
// stored and given to the presenter (the frame step then applies the display
// geometry, as it does every frame).
void shell_adaptive_aspect_step(SDL_Window* window);
