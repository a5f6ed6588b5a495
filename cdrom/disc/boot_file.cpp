/*
 * Finds the boot file by searching the text of SYSTEM.CNF for the first "cdrom:" in any letter
 * case and cutting the file name out of the path behind it.
 */
#include "cdrom/disc/boot_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kSystemCnfBytes = 2047;
constexpr size_t kBootNameChars = 64;

bool ends_boot_name(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

std::string after_last_separator(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

std::string disc_boot_file_name(DiscImage& disc) {
  std::vector<uint8_t> bytes(kSystemCnfBytes);
  const size_t n = disc.read_file("SYSTEM.CNF", bytes.data(), bytes.size());
  const std::string text(reinterpret_cast<const char*>(bytes.data()), n);
  // Lowering keeps the length, so a position found in this copy also fits the original text, from
  // which the name is taken with its case intact.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  size_t at = lower.find("cdrom:");
  if (at == std::string::npos) return {};
  at += 6;
  while (at < text.size() && (text[at] == '\\' || text[at] == '/')) ++at;
  std::string name;
  while (at < text.size() && name.size() < kBootNameChars && !ends_boot_name(text[at])) name += text[at++];
  // For "cdrom:\DIR\MAIN.EXE;1" the loop stops at the semicolon with "DIR\MAIN.EXE", which becomes
  // "MAIN.EXE".
  return after_last_separator(name);
}
