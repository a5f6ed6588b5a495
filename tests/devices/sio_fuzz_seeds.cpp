// Writes the seeds of the SIO fuzz entries into the folder named on the
// command line: the port's record idle, in the middle of a pad poll and of a
// card read, in all four sizes; and card files: a blank card, one holding a
// save, a file one byte short and one that is only a header.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/devices/sio_fuzz_fixture.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const uint8_t* bytes, size_t size) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
}

void write_records(const fs::path& folder, const std::string& name) {
  std::vector<uint8_t> record(sio_state_size());
  sio_save_state(record.data());
  for (const uint32_t size : {565u, 561u, 557u, 541u})
    write(folder / (name + "_" + std::to_string(size)), record.data(), size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path records = fs::path(argv[1]) / "devices_sio_record";
  const fs::path cards = fs::path(argv[1]) / "devices_sio_memcard";
  fs::create_directories(records);
  fs::create_directories(cards);

  std::vector<uint8_t> card(kMemcardBytes);
  memcard_format(card.data());
  write(cards / "blank_card", card.data(), card.size());
  card[128] = 0x51;  // directory entry 1: the first block of a save
  card[128 + 10] = 'B';
  write(cards / "card_with_a_save", card.data(), card.size());
  write(cards / "one_byte_short", card.data(), card.size() - 1);
  write(cards / "header_only", card.data(), kMemcardFrameBytes);

  memcard_create_file(sio_fuzz_card_file().c_str());
  sio_fuzz_reload_card();
  sio_fuzz_reset();
  write_records(records, "idle");
  sio_write_register(kSioFuzzCtrl, 0x1003);
  for (uint8_t byte : {uint8_t(0x01), uint8_t(0x42), uint8_t(0)}) sio_fuzz_send(byte);
  write_records(records, "pad_poll");
  sio_fuzz_reset();
  sio_write_register(kSioFuzzCtrl, 0x1003);
  const uint8_t read[] = {0x81, 'R', 0, 0, 0, 1, 0, 0, 0, 0, 0};
  for (uint8_t byte : read) sio_fuzz_send(byte);
  sio_write_register(kSioFuzzData, 0);
  sio_advance(500);  // a byte in the middle of its shift
  write_records(records, "card_read");
  return 0;
}
