// Seeds of the CD-ROM state record's fuzz entry: records saved from the
// controller after reset, with a command queued behind another, and one in
// the first, shorter layout.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"

namespace fs = std::filesystem;

namespace {

void write_record(const fs::path& folder, const std::string& name, size_t size) {
  std::vector<uint8_t> r(cdrom_state_size());
  cdrom_save_state(r.data());
  r.resize(std::min(size, r.size()));
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
}

void command(uint8_t code, std::initializer_list<uint8_t> params) {
  cdrom_write_register(0x1F801800, 0);
  for (uint8_t p : params) cdrom_write_register(0x1F801802, p);
  cdrom_write_register(0x1F801801, code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path folder = fs::path(argv[1]) / "cdrom_state_record";
  fs::create_directories(folder);
  cdrom_init(nullptr);
  write_record(folder, "reset", ~size_t{0});
  command(0x01, {});
  command(0x19, {0x20});
  cdrom_run_event(6000);
  command(0x0E, {0x80});
  write_record(folder, "queued_behind", ~size_t{0});
  write_record(folder, "first_layout", 4935);
  return 0;
}
