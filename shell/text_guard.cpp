#include "shell/text_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdrom/disc/disc_image.h"
#include "core/mem/mem.h"

namespace {

constexpr size_t kHeaderBytes = 2048;
constexpr size_t kSystemCnfBytes = 2047;
constexpr size_t kBootNameChars = 64;

// The memory bus keeps a pointer into the armed image for the whole run.
std::vector<uint8_t> armed_text;

void arm(uint32_t load_address, std::vector<uint8_t> file, const char* origin) {
  std::vector<uint8_t> text(file.begin() + kHeaderBytes, file.end());
  psx_mem_text_guard_arm(load_address & 0x1FFFFFFF, text.data(), uint32_t(text.size()));
  armed_text.swap(text);
  std::printf("varnlode: text image guard armed (0x%08X..0x%08X, %s)\n", load_address,
              load_address + uint32_t(armed_text.size()), origin);
}

// A text longer than RAM cannot be the game's: the header and RAM bound
// what is worth reading.
uint64_t most_exe_bytes() { return kHeaderBytes + uint64_t(psx_mem_ram_size()); }

bool arm_from_local_exe(const std::filesystem::path& exe, uint32_t load_address) {
  if (exe.empty()) return false;
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(exe, error);
  if (error) return false;
  if (size > most_exe_bytes()) {
    std::printf("varnlode: text image guard: local EXE %s holds %llu bytes, more than RAM; not read\n",
                exe.string().c_str(), static_cast<unsigned long long>(size));
    return false;
  }
  std::ifstream in(exe, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || file.size() <= kHeaderBytes) return false;
  arm(load_address, std::move(file), "local EXE");
  return true;
}

std::string after_last_separator(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool ends_boot_name(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

// The file name of SYSTEM.CNF's "cdrom:" boot path, or empty.
std::string boot_name_from_system_cnf(DiscImage& disc) {
  std::vector<uint8_t> bytes(kSystemCnfBytes);
  const size_t n = disc.read_file("SYSTEM.CNF", bytes.data(), bytes.size());
  const std::string text(reinterpret_cast<const char*>(bytes.data()), n);
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  size_t at = lower.find("cdrom:");
  if (at == std::string::npos) return {};
  at += 6;
  while (at < text.size() && (text[at] == '\\' || text[at] == '/')) ++at;
  std::string name;
  while (at < text.size() && name.size() < kBootNameChars && !ends_boot_name(text[at])) name += text[at++];
  return after_last_separator(name);
}

// Bytes a file starting at `lba` can hold before the disc ends.
uint64_t disc_bytes_from(const DiscImage& disc, uint32_t lba) {
  const uint32_t end = disc.leadout_lba();
  return end > lba ? uint64_t(end - lba) * 2048 : 0;
}

}  // namespace

std::vector<uint8_t> shell_read_disc_boot_file(const std::filesystem::path& disc_path, const std::string& preferred,
                                               std::string& name) {
  DiscImage disc;
  if (disc_path.empty() || !disc.open(disc_path.c_str())) return {};
  IsoDirEntry entry;
  name = preferred;
  if (name.empty() || !disc.find_file(name.c_str(), &entry)) {
    name = boot_name_from_system_cnf(disc);
    if (name.empty() || !disc.find_file(name.c_str(), &entry)) return {};
  }
  if (entry.length <= kHeaderBytes) return {};
  // A damaged directory can give any length; allocating it would end the run.
  if (entry.length > std::min(disc_bytes_from(disc, entry.lba), most_exe_bytes())) {
    std::printf("varnlode: text image guard: boot file %s claims %u bytes, more than the disc and RAM hold; not read\n",
                name.c_str(), entry.length);
    return {};
  }
  std::vector<uint8_t> file(entry.length);
  file.resize(disc.read_file(name.c_str(), file.data(), file.size()));
  if (file.size() <= kHeaderBytes) return {};
  return file;
}

namespace {

bool arm_from_disc(const std::filesystem::path& exe, uint32_t load_address, const std::filesystem::path& disc) {
  std::string name;
  std::vector<uint8_t> file = shell_read_disc_boot_file(disc, after_last_separator(exe.string()), name);
  if (file.empty()) return false;
  arm(load_address, std::move(file), ("disc " + name).c_str());
  return true;
}

void report_not_armed() {
  std::printf("varnlode: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text "
              "dispatch will be conservative\n");
}

}  // namespace

void shell_arm_text_guard(const std::filesystem::path& exe, uint32_t load_address, const std::filesystem::path& disc) {
  if (!arm_from_local_exe(exe, load_address) && !arm_from_disc(exe, load_address, disc)) report_not_armed();
}
