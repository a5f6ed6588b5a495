// The registered disc list, the lid opening and closing, and disc swaps.
#include <cstring>

#include "cdrom/controller/state.h"
#include "cdrom/disc/disc_image.h"
#include "core/hooks/savestate.h"
#include "devices/spu/spu.h"

namespace {

constexpr int32_t kMaxDiscs = 8;
// Includes the terminator, so the longest path kept has 1023 characters.
constexpr size_t kPathBytes = 1024;

struct DiscList {
  char paths[kMaxDiscs][kPathBytes];
  int32_t count;
  int32_t current;
};
DiscList discs;

}  // namespace

// Skipped paths leave no gap: if the second of three is null, the third becomes disc 2, and
// current is checked against that numbering. A current above the count leaves no disc selected.
int cdrom_set_disc_list(const char* const* paths, int32_t count, int32_t current) {
  discs.count = 0;
  discs.current = 0;
  if (!paths) return 1;
  if (count <= 0) return 0;
  for (int32_t i = 0; i < count && i < kMaxDiscs; ++i) {
    const char* p = paths[i];
    if (!p || std::strlen(p) >= kPathBytes) continue;
    std::memcpy(discs.paths[discs.count], p, std::strlen(p) + 1);
    ++discs.count;
  }
  if (current >= 1 && current <= discs.count) discs.current = current;
  return current < 1 ? 1 : 0;
}

int32_t cdrom_disc_count() { return discs.count; }
int32_t cdrom_current_disc() { return discs.current; }

const char* cdrom_disc_path(int32_t disc) {
  if (disc <= 0 || disc > discs.count) return nullptr;
  return discs.paths[disc - 1];
}

// Status is replaced whole, so the shell and error bits are all that remain. The event is marked
// pending before the first delivery attempt; cdrom_close_lid_if_due tries again later.
void cdrom_open_lid() {
  cdrom_stop_reading();
  cdrom_stop_play();
  cd.status &= uint8_t(~kStatPlay);
  cdrom_stop_xa();
  spu_cd_audio_reset();
  cd.status = kStatShellOpen | kStatError;
  cd.lid_close_deadline = cd_now() + kLidOpenCycles;
  cd.lid_open = 1;
  cd.shell_latch = 1;
  cd.lid_event_pending = 1;
  cdrom_deliver_lid_event();
  cdrom_history_log('O', 0, kLidOpenCycles, 0);
}

// An undelivered event keeps the lid open even past its deadline.
void cdrom_close_lid_if_due() {
  cdrom_deliver_lid_event();
  if (cd.lid_event_pending || !cd.lid_open || cd_now() < cd.lid_close_deadline) return;
  cd.lid_open = 0;
  cd.lid_close_deadline = 0;
  // Bits 1 to 3 survive, and the shell bit stays set although the lid is now closed. The motor bit
  // is added when a disc is mounted.
  cd.status = uint8_t((cd.status & 0x0E) | kStatShellOpen | (cd.disc ? kStatMotor : 0));
  cdrom_history_log('w', 0, cd.disc ? 1 : 0, 0);
}

void cdrom_reinsert_disc() { cdrom_open_lid(); }

// Opening the lid first stops reads and playback before the old image is closed. A failed open
// returns 0 with no image mounted and no disc current.
int cdrom_select_disc(int32_t disc) {
  const char* path = cdrom_disc_path(disc);
  if (!path || !path[0]) return 0;
  cdrom_open_lid();
  disc_close(cd.disc);
  cd.disc = disc_open(path);
  if (!cd.disc) {
    discs.current = 0;
    return 0;
  }
  cd.subq_valid = 0;
  cdrom_read_subq_of(0);
  cdrom_clear_buffers();
  cd.last_lba = -1;
  cd.last_size = 0;
  cd.setloc_lba = -1;
  cdrom_reset_route_tracking();
  discs.current = disc;
  savestate_hooks.savestate_set_disc_suffix(discs.count > 1 ? disc : 0);
  cdrom_history_log('M', uint32_t(disc), 1, 0);
  return 1;
}

uint32_t cdrom_disc_leadout() { return cd.disc ? disc_image_leadout_lba(cd.disc) : 0; }
int32_t cdrom_disc_track_count() { return cd.disc ? disc_image_track_count(cd.disc) : 0; }
