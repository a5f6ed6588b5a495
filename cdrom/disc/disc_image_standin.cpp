// Stand-in for the disc image reader until it lands: no image ever opens.
#include "cdrom/disc/disc_image.h"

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
