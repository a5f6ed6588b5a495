// Present shots: a picture of exactly what the window shows, staged by a
// requester on any thread and served by the presenter of the next frame.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Renderer;

// False for an empty path, headless or with a hidden window; otherwise the
// request (path cut to 511 characters) waits for the next present.
bool shell_request_present_shot(const char* path);
// Takes a pending request into path (size bytes); false when none is pending.
bool shell_take_present_shot_request(char* path, size_t size);
// Whether the last served shot was written, and how many were served.
bool shell_present_shot_wrote();
uint64_t shell_present_shot_seq();

// Serves a pending request from the renderer's drawn, not yet presented frame.
void shell_serve_present_shot(SDL_Renderer* renderer);
// Writes tightly packed RGB rows as a PNG file: first under a temporary name
// beside it, then renamed over path, so a reader never sees half a file.
bool shell_write_png_file(const char* path, const uint8_t* rgb, unsigned width, unsigned height);

// The developer's shot of a given frame: VARNLODE_PRESENT_SHOT="<frame>:<path>"
// stages a request when that host frame begins.
void shell_present_shot_frame_hook(uint64_t frame);
