// The software present path: the displayed image as ARGB pixels in the
// present buffer, uploaded into a streaming texture and drawn into the window
// through SDL's 2D renderer, with a pending present shot served on the way.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Renderer;
struct SDL_Window;
struct DisplayGeometry;

struct SoftwarePresenter {
  SDL_Renderer* renderer = nullptr;
  bool filter = true;       // bilinear
  int scale = 1;            // internal scale
  int logical_width = 640;  // set with the display aspect
  int aspect_num = 4, aspect_den = 3;
  int fmv_crop = 8;         // columns cut at a movie's right edge
};
SoftwarePresenter& shell_software_presenter();
// The display aspect the picture is letterboxed to: with the renderer made,
// its logical size becomes (num x 480 x scale / den) by (480 x scale).
void shell_present_set_aspect(int num, int den);

// SDL's 2D renderer for the window; vsync on when vsync_request > 1.
SDL_Renderer* shell_create_sdl_renderer(SDL_Window* window, unsigned vsync_request);

// The present buffer holds at least `pixels` pixels; false (the old buffer
// kept) when it cannot grow.
bool shell_ensure_present_buffer(size_t pixels);
uint32_t* shell_present_pixels();
// 0 when the streaming texture holds w x h, -1 when it cannot be made.
int shell_ensure_present_texture(int w, int h);

// A 24-bit display as width x frame height pixels; 0 when there is nothing.
int shell_render_24bit_display(const DisplayGeometry* geometry, uint32_t* out, unsigned width);
// Frames of black still to show at a movie's start.
void shell_request_fmv_blackout(int frames);

// Presents the w x h image of the present buffer. four_three: the picture
// keeps 4:3; lines: the display's lines.
void shell_present_image(int w, int h, bool four_three, bool is_24bit, int lines, const DisplayGeometry& geometry);
// Presents opaque black.
void shell_present_black();
// Presents the last frame again, with the menu images over it (nothing
// without a renderer).
void shell_present_last_sdl_frame();
// Releases the texture and the renderer.
void shell_release_software_presenter();
