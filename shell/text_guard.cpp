#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdrom/disc/disc_image.h"
#include "core/mem/mem.h"
#include "shell/services.h"

namespace {

constexpr size_t kExeHeaderBytes = 2048;

std::string after_last_separator(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void arm(uint32_t load_address, const std::vector<uint8_t>& file, const char* origin, const char* name) {
  const uint32_t size = static_cast<uint32_t>(file.size() - kExeHeaderBytes);
  psx_mem_text_guard_arm(load_address & 0x1FFFFFFFu, file.data() + kExeHeaderBytes, size);
  std::printf("varnlode: text image guard armed (0x%08X..0x%08X, %s%s)\n", load_address, load_address + size, origin,
              name);
}

bool arm_from_local_exe(const char* exe_path, uint32_t load_address) {
  if (exe_path == nullptr || exe_path[0] == '\0') return false;
  std::ifstream in(exe_path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || file.size() <= kExeHeaderBytes) return false;
  arm(load_address, file, "local EXE", "");
  return true;
}

// The boot file named after "cdrom:" in SYSTEM.CNF, without its folders.
std::string boot_name_from_system_cnf(DiscImage& disc) {
  char text[2048] = {};
  const size_t length = disc.read_file("SYSTEM.CNF", reinterpret_cast<uint8_t*>(text), sizeof text - 1);
  std::string lowered(text, length);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = lowered.find("cdrom:");
  if (at == std::string::npos) return {};
  at += 6;
  while (at < length && (text[at] == '\\' || text[at] == '/')) ++at;
  std::string name;
  while (at < length && name.size() < 64) {
    const char c = text[at++];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    name.push_back(c);
  }
  return after_last_separator(name);
}

bool arm_from_disc(const char* exe_path, uint32_t load_address, const char* disc_path) {
  if (disc_path == nullptr || disc_path[0] == '\0') return false;
  DiscImage disc;
  if (!disc.open(disc_path)) return false;
  IsoDirEntry entry;
  std::string boot = exe_path != nullptr ? after_last_separator(exe_path) : std::string();
  if (boot.empty() || !disc.find_file(boot.c_str(), &entry)) {
    boot = boot_name_from_system_cnf(disc);
    if (boot.empty() || !disc.find_file(boot.c_str(), &entry)) return false;
  }
  if (entry.length <= kExeHeaderBytes) return false;
  std::vector<uint8_t> file(entry.length);
  if (disc.read_file(boot.c_str(), file.data(), file.size()) != file.size()) return false;
  arm(load_address, file, "disc ", boot.c_str());
  return true;
}

}  // namespace

void shell_arm_text_guard(const char* exe_path, uint32_t load_address, const char* disc_path) {
  if (arm_from_local_exe(exe_path, load_address)) return;
  if (arm_from_disc(exe_path, load_address, disc_path)) return;
  std::printf("varnlode: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch "
              "will be conservative\n");
}
