// Raw CD-ROM sectors: the sync pattern, the BCD address header, the XA
// subheader and the error codes that real drives check.
#pragma once

#include <cstdint>

namespace disc_builder {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kForm1Bytes = 2048;
constexpr uint32_t kForm2Bytes = 2324;

// Submode bits of the XA subheader.
constexpr uint8_t kSubmodeEndOfRecord = 0x01;
constexpr uint8_t kSubmodeData = 0x08;
constexpr uint8_t kSubmodeAudio = 0x04;
constexpr uint8_t kSubmodeForm2 = 0x20;
constexpr uint8_t kSubmodeRealtime = 0x40;
constexpr uint8_t kSubmodeEndOfFile = 0x80;

struct Subheader {
  uint8_t file = 0, channel = 0, submode = kSubmodeData, coding = 0;
};

uint8_t to_bcd(uint32_t value);
// The CD-ROM error detection code over `length` bytes.
uint32_t sector_edc(const uint8_t* data, uint32_t length);

// Each writes a whole 2352-byte sector for the disc address `lba` (LBA 0 is
// 00:02:00). Form 1 carries 2048 user bytes with EDC and ECC; Form 2 carries
// 2324 bytes with EDC only; Mode 1 carries 2048 bytes with EDC and ECC.
void encode_mode2_form1(uint32_t lba, Subheader sub, const uint8_t* user, uint8_t* out);
void encode_mode2_form2(uint32_t lba, Subheader sub, const uint8_t* user, uint8_t* out);
void encode_mode1(uint32_t lba, const uint8_t* user, uint8_t* out);

}  // namespace disc_builder
