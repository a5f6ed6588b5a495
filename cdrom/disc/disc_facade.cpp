// The disc the controller reads: the mod runtime's appended track, sector
// patches and track layout in front of the stock image.
#include <cstring>

#include "cdrom/disc/disc_image.h"
#include "cdrom/disc/subchannel_q.h"
#include "core/hooks/mods.h"

namespace {

constexpr size_t kUser = 2048, kRaw = 2352;

// Reads one sector of 2048 or 2352 bytes, and returns 0 if the buffer is smaller. The appended
// track is asked first and the stock image only if that gives nothing; patches come last, so they
// apply to bytes from either source.
int read_data(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size, bool raw) {
  const size_t bytes = raw ? kRaw : kUser;
  if (!disc || !buffer || size < bytes) return 0;
  if (!mods_hooks.mod_disc_read_appended_sector(lba, raw, buffer, size) &&
      !(raw ? disc->read_raw_sector(lba, buffer) : disc->read_sector(lba, buffer)))
    return 0;
  mods_hooks.mod_disc_patch_sector(lba, raw, buffer, bytes);
  return 1;
}

// Whether `track` is the mod-appended data track behind the stock ones.
bool is_appended(DiscImage* disc, int track) {
  // The appended track takes the number after the last stock one: with 3 stock tracks it is track
  // 4. An LBA of 0 means there is none.
  return mods_hooks.mod_disc_appended_track_lba() != 0 && track == disc->track_count() + 1;
}

}  // namespace

// The caller owns the result and releases it with disc_close; a failed open leaves nothing to
// release.
DiscImage* disc_open(const char* path) {
  DiscImage* disc = new DiscImage;
  if (disc->open(path)) return disc;
  delete disc;
  return nullptr;
}

void disc_close(DiscImage* disc) { delete disc; }

int disc_read_sector(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size) {
  return read_data(disc, lba, buffer, size, false);
}

int disc_read_raw_sector(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size) {
  return read_data(disc, lba, buffer, size, true);
}

int disc_read_audio_sector(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size) {
  if (!disc || !buffer || size < kRaw) return 0;
  if (mods_hooks.mod_disc_layout_track_count() == 0) return read_data(disc, lba, buffer, size, true);
  uint32_t stock_lba = 0;
  // With a layout, 1 means the hook has filled the buffer and 2 that it has named a stock sector
  // to read instead. That sector is returned without the patch step of read_data.
  switch (mods_hooks.mod_disc_layout_read_raw(lba, buffer, size, &stock_lba)) {
    case 1:
      return 1;
    case 2:
      return disc->read_raw_sector(stock_lba, buffer) ? 1 : 0;
    default:
      return 0;
  }
}

int disc_read_subq(DiscImage* disc, uint32_t lba, uint8_t* buffer, size_t size, uint8_t* computed) {
  if (!disc || !buffer || !computed || size < sizeof(SubchannelQ)) return 0;
  SubchannelQ q;
  const uint32_t appended = mods_hooks.mod_disc_appended_track_lba();
  // Q data inside the appended track is computed here, with the relative position counted from the
  // track's first sector: for a track at 200000, LBA 200150 gives 150. Sectors outside it are left
  // to the image.
  if (appended > 0 && lba >= appended && lba < mods_hooks.mod_disc_leadout_lba(appended)) {
    disc_fill_subq(0x41, uint32_t(disc->track_count() + 1), lba - appended, lba, &q);
    *computed = 1;
  } else if (!disc->read_subq(lba, &q, computed)) {
    return 0;
  }
  std::memcpy(buffer, &q, sizeof q);
  return 1;
}

int disc_track_count(DiscImage* disc) {
  // A track layout replaces the image's own track list in this and the next four functions; the
  // image is then not consulted, so disc may be null.
  if (const int layout = mods_hooks.mod_disc_layout_track_count()) return layout;
  return disc_image_track_count(disc);
}

uint32_t disc_track_start(DiscImage* disc, int track) {
  if (mods_hooks.mod_disc_layout_track_count()) return mods_hooks.mod_disc_layout_track_lba(track);
  return disc_image_track_start(disc, track);
}

uint32_t disc_track_pregap_start(DiscImage* disc, int track) {
  // A layout keeps one LBA per track, so the pregap start equals the track start.
  if (mods_hooks.mod_disc_layout_track_count()) return mods_hooks.mod_disc_layout_track_lba(track);
  return disc_image_track_pregap_start(disc, track);
}

int disc_track_is_audio(DiscImage* disc, int track) {
  // In a layout track 1 is data and the rest are audio: with 4 tracks, 2 to 4 answer 1, while 1
  // and 5 answer 0.
  if (const int layout = mods_hooks.mod_disc_layout_track_count()) return track > 1 && track <= layout ? 1 : 0;
  return disc_image_track_is_audio(disc, track);
}

uint32_t disc_leadout_lba(DiscImage* disc) {
  // Track number 0 asks the layout for its lead-out.
  if (mods_hooks.mod_disc_layout_track_count()) return mods_hooks.mod_disc_layout_track_lba(0);
  return disc_image_leadout_lba(disc);
}

int disc_image_track_count(DiscImage* disc) {
  // Without a disc the count is 1, though the other disc_image functions answer 0.
  if (!disc) return 1;
  return disc->track_count() + (mods_hooks.mod_disc_appended_track_lba() != 0 ? 1 : 0);
}

uint32_t disc_image_leadout_lba(DiscImage* disc) {
  return disc ? mods_hooks.mod_disc_leadout_lba(disc->leadout_lba()) : 0;
}

uint32_t disc_image_track_start(DiscImage* disc, int track) {
  if (!disc) return 0;
  return is_appended(disc, track) ? mods_hooks.mod_disc_appended_track_lba() : disc->track_start(track);
}

uint32_t disc_image_track_pregap_start(DiscImage* disc, int track) {
  if (!disc) return 0;
  // The appended track has no pregap, so both of its start queries give the same LBA.
  return is_appended(disc, track) ? mods_hooks.mod_disc_appended_track_lba() : disc->track_pregap_start(track);
}

int disc_image_track_is_audio(DiscImage* disc, int track) { return disc ? disc->track_is_audio(track) : 0; }
