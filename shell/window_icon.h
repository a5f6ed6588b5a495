// Two small steps of the window's bring-up: the OpenGL context the next
// window asks for, and the program's icon found beside the executable.
#pragma once

#include <filesystem>
#include <string>

struct SDL_Window;

// Core profile 3.3, double buffered, 8-bit stencil; results are ignored.
void shell_request_gl_context();
// The first of base/assets/varnlode.png, base/varnlode.png and
// base/../assets/varnlode.png that is a regular file; empty when none is.
std::string shell_find_window_icon(const std::filesystem::path& base);
// The icon's path beside the program, or empty text; searched once, then
// remembered.
std::string shell_window_icon_path(const char* argv0);
// Sets the icon on the window; nothing without a window or an icon.
void shell_set_window_icon(SDL_Window* window, const char* argv0);
