#include "shell/fmv_skip.h"

#include "core/mem/mem.h"
#include "devices/sio/pads.h"

namespace {

constexpr uint32_t kXaMovieHold = 4;
constexpr uint16_t kStartPressed = 0xFFF7;

struct FmvSkipState {
  uint32_t last_decodes = 0;
  uint32_t frames_left = 0;
};
FmvSkipState state;

}  // namespace

bool shell_fmv_skip_decide(const FmvSkipPolicy& policy, uint32_t decodes, bool xa) {
  const bool fresh = decodes != state.last_decodes;
  state.last_decodes = decodes;
  if (!policy.on) {
    state.frames_left = 0;
    return false;
  }
  if (fresh && xa) {
    state.frames_left = kXaMovieHold;
    return true;
  }
  if (fresh && policy.without_xa) {
    state.frames_left = policy.without_xa_hold;
    return true;
  }
  if (state.frames_left == 0) return false;
  --state.frames_left;
  return state.frames_left > 0 && (xa || policy.without_xa);
}

void shell_fmv_skip_act(uint32_t table, uint32_t movie_id_address, uint32_t end_total) {
  if (table == 0) {
    sio_pad_set_buttons(0, kStartPressed);
    return;
  }
  const uint32_t movie = psx_mem_read8_untimed(movie_id_address);
  psx_mem_host_write16(table + 2 * movie, end_total);
}

void shell_fmv_skip_reset() { state = FmvSkipState{}; }
