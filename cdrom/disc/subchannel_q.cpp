/*
 * Zeroes the frame, writes the track and both positions in BCD, then runs a CRC over the first ten
 * bytes and stores it inverted. The fields must therefore be complete before the CRC loop.
 */
#include "cdrom/disc/subchannel_q.h"

#include <cstring>

namespace {

// Adds 6 for each ten: 42 + 4 * 6 = 66 = 0x42. Holds for values up to 99.
uint8_t bcd(uint32_t v) { return uint8_t(v + (v / 10) * 6); }

void put_msf(uint8_t* out, uint32_t frames) {
  out[0] = bcd(frames / 4500);
  out[1] = bcd((frames / 75) % 60);
  out[2] = bcd(frames % 75);
}

}  // namespace

void disc_fill_subq(uint8_t control_adr, uint32_t track, uint32_t relative, uint32_t lba, SubchannelQ* q) {
  std::memset(q, 0, sizeof *q);
  q->control_adr = control_adr;
  q->track = bcd(track % 100);
  q->index = 0x01;
  put_msf(q->relative, relative);
  // Disc time starts 150 frames before address 0, so address 0 reads 00:02:00.
  put_msf(q->absolute, lba + 150);
  uint16_t crc = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(q);
  for (int i = 0; i < 10; ++i) {
    crc = uint16_t(crc ^ (bytes[i] << 8));
    for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  crc = uint16_t(~crc);
  q->crc[0] = uint8_t(crc);
  q->crc[1] = uint8_t(crc >> 8);
}
