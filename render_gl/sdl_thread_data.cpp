/*
 * A thread-local object's destructor runs SDL's per-thread cleanup as its thread ends.
 */
#include "render_gl/sdl_thread_data.h"

#include <SDL3/SDL.h>

namespace {

struct SdlThreadData {
  ~SdlThreadData() { SDL_CleanupTLS(); }
};

}  // namespace

void gl_release_sdl_data_at_thread_exit() {
  thread_local SdlThreadData data;
  (void)data;
}
