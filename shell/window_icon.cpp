/*
 * Sets the attributes for the next OpenGL context and puts the program's icon on an SDL window.
 * For the icon, a base folder is chosen, a few places around it are searched, and the file found
 * is decoded to RGBA and lent to SDL as a surface. The search result is kept for the whole run, so
 * argv0 counts on the first call alone. A missing or undecodable icon leaves the window as it was,
 * without a message.
 */
#include "shell/window_icon.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "shell/file_bytes.h"
#include "stb_image.h"

namespace {

namespace fs = std::filesystem;

// The error_code overload reports failure without throwing. A relative path is taken against the
// current directory: "tools/run" started in /home gives /home/tools.
fs::path absolute_folder_of(const char* path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? fs::path() : absolute.parent_path();
}

fs::path icon_base_dir(const char* argv0) {
  fs::path base = platform_program_dir();
  if (!base.empty()) return base;
  // APPIMAGE holds the path of the AppImage file itself, so its folder is where files beside the
  // image lie.
  const char* appimage = platform_env_text("APPIMAGE");
  if (appimage != nullptr && appimage[0] != '\0') return absolute_folder_of(appimage);
  if (argv0 != nullptr && argv0[0] != '\0') return absolute_folder_of(argv0);
  const char* sdl_base = SDL_GetBasePath();
  return sdl_base != nullptr ? fs::path(sdl_base) : fs::path(".");
}

}  // namespace

void shell_request_gl_context() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

std::string shell_find_window_icon(const fs::path& base) {
  for (const fs::path& candidate :
       {base / "assets" / "varnlode.png", base / "varnlode.png", base / ".." / "assets" / "varnlode.png"}) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate.string();
  }
  return std::string();
}

std::string shell_window_icon_path(const char* argv0) {
  // A function-local static runs the search once; an empty result is remembered too.
  static const std::string found = shell_find_window_icon(icon_base_dir(argv0));
  return found;
}

void shell_set_window_icon(SDL_Window* window, const char* argv0) {
  if (window == nullptr) return;
  const std::string path = shell_window_icon_path(argv0);
  if (path.empty()) return;
  const std::vector<unsigned char> bytes = shell_read_whole_file(path);
  if (bytes.empty()) return;
  int width = 0, height = 0, channels = 0;
  // The final 4 forces four channels whatever the file holds, which is why a row below is width *
  // 4 bytes: 256 for a 64-pixel icon.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
  if (pixels != nullptr && width > 0 && height > 0) {
    // The surface borrows `pixels` without copying them, so they are freed after it is destroyed.
    SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_RGBA32, pixels, width * 4);
    if (surface != nullptr) {
      SDL_SetWindowIcon(window, surface);
      SDL_DestroySurface(surface);
    }
  }
  stbi_image_free(pixels);
}
