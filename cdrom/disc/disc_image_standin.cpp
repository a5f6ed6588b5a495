// Stand-in for the disc image reader and its facade until they land: no image
// ever opens, and every facade call answers as for an absent disc.
#include "cdrom/disc/disc_image.h"

// Gives every operation a fixed failure or empty answer and keeps no state. Because open always
// fails, disc_inspect ends its layout pass with toc_mounted at 0, and a CHD path ends with an
// error. No output buffer is ever written, so callers must test the result before using one.
DiscImage::DiscImage() = default;
DiscImage::~DiscImage() = default;
bool DiscImage::open(const char*) { return false; }
bool DiscImage::read_raw_sector(uint32_t, uint8_t*) { return false; }
bool DiscImage::read_sector(uint32_t, uint8_t*) { return false; }
int DiscImage::track_count() const { return 0; }
uint32_t DiscImage::track_pregap_start(int) const { return 0; }
uint32_t DiscImage::track_start(int) const { return 0; }
int DiscImage::track_is_audio(int) const { return 0; }
uint32_t DiscImage::leadout_lba() const { return 0; }

// Null is the facade's handle for an absent disc, so there is never anything for disc_close to
// release.
DiscImage* disc_open(const char*) { return nullptr; }
void disc_close(DiscImage*) {}
int disc_read_sector(DiscImage*, uint32_t, uint8_t*, size_t) { return 0; }
int disc_read_raw_sector(DiscImage*, uint32_t, uint8_t*, size_t) { return 0; }
int disc_read_audio_sector(DiscImage*, uint32_t, uint8_t*, size_t) { return 0; }
int disc_read_subq(DiscImage*, uint32_t, uint8_t*, size_t, uint8_t*) { return 0; }
// The facade reports one track here, unlike the class, whose own count is 0.
int disc_track_count(DiscImage*) { return 1; }
uint32_t disc_track_start(DiscImage*, int) { return 0; }
uint32_t disc_track_pregap_start(DiscImage*, int) { return 0; }
int disc_track_is_audio(DiscImage*, int) { return 0; }
uint32_t disc_leadout_lba(DiscImage*) { return 0; }
int disc_image_track_count(DiscImage*) { return 1; }
uint32_t disc_image_leadout_lba(DiscImage*) { return 0; }
uint32_t disc_image_track_start(DiscImage*, int) { return 0; }
uint32_t disc_image_track_pregap_start(DiscImage*, int) { return 0; }
int disc_image_track_is_audio(DiscImage*, int) { return 0; }
