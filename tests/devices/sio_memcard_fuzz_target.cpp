// Fuzz entry over the memory-card image reader. The input is a card file: it
// is a card exactly when it holds 131072 bytes, and then the card holds those
// bytes, a frame written through the port reaches the file with the rest
// unchanged, and the file reads back as the card; any other file is left as
// it was. The probe agrees with the reader on what the file holds.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/devices/sio_fuzz_fixture.h"
#include "tests/support/fuzz_entry.h"

namespace {

std::vector<uint8_t> file_bytes() {
  std::ifstream in(sio_fuzz_card_file(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> card_image() {
  std::vector<uint8_t> image(kMemcardBytes);
  if (memcard_copy_image(0, image.data()) != 0) image.clear();
  return image;
}

std::string check_probe(std::span<const uint8_t> input) {
  MemcardProbe probe;
  memcard_probe_file(sio_fuzz_card_file().c_str(), &probe);
  const bool card = input.size() == kMemcardBytes;
  if (!probe.exists || probe.bytes_read != std::min(input.size(), kMemcardBytes)) return "probe read the file otherwise";
  if (bool(probe.valid) != (card && input[0] == 'M' && input[1] == 'C')) return "probe judged the header otherwise";
  int used = 0;
  for (int i = 0; i < 15; ++i) used += probe.used[i];
  if (used != probe.used_entries) return "probe counted its used entries otherwise";
  return "";
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  sio_fuzz_scratch().write("card1.mcd", input);
  sio_fuzz_reload_card();
  if (const std::string broken = check_probe(input); !broken.empty()) return broken;
  const bool card = input.size() == kMemcardBytes;
  if (memcard_present(0) != int(card)) return card ? "a card-sized file was not read" : "a file that is no card was read";
  if (!card) return file_bytes() == std::vector<uint8_t>(input.begin(), input.end()) ? "" : "a file that is no card changed";
  std::vector<uint8_t> expected(input.begin(), input.end());
  if (card_image() != expected) return "the card does not hold the file's bytes";

  // Frame 2 through the port: write command, address, 128 data bytes, checksum.
  const uint32_t frame = 2;
  uint8_t data[kMemcardFrameBytes];
  uint8_t checksum = uint8_t(frame >> 8) ^ uint8_t(frame);
  for (size_t i = 0; i < kMemcardFrameBytes; ++i) checksum ^= data[i] = uint8_t(~input[frame * kMemcardFrameBytes + i]);
  sio_fuzz_reset();
  sio_write_register(kSioFuzzCtrl, 0x1003);
  const uint8_t head[] = {0x81, 'W', 0, 0, uint8_t(frame >> 8), uint8_t(frame)};
  const uint8_t tail[] = {checksum, 0, 0, 0};
  for (uint8_t byte : head) sio_fuzz_send(byte);
  for (uint8_t byte : data) sio_fuzz_send(byte);
  for (uint8_t byte : tail) sio_fuzz_send(byte);
  sio_write_register(kSioFuzzCtrl, 0);
  std::copy(data, data + kMemcardFrameBytes, expected.begin() + frame * kMemcardFrameBytes);
  if (card_image() != expected) return "a frame written through the port is not on the card";
  if (memcard_flush_slot(0) != 0) return "the card was not saved";
  if (file_bytes() != expected) return "the saved file differs from the card";
  memcard_reload();
  if (card_image() != expected) return "the saved file reads back otherwise";
  return "";
}
