// Value rules shared by manifests, the selection file and the installer.
#include <cstdio>
#include <fstream>

#include "core/core.h"
#include "modpkg/modpkg_internal.h"

namespace VarnlodeV4 {

// Decides whether text from a manifest, selection or package is acceptable, and converts between
// bytes and their text forms. The mods_is_ checks keep no state and give no reason for a refusal,
// leaving the message to the caller. mods_parse_encoding turns a name into the number that indexes
// the width and limit tables. mods_sha256_hex yields the same lower-case form that
// mods_is_lower_sha256 accepts, so digests can be compared as plain text.
bool mods_is_valid_id(const std::string& text) {
  if (text.empty() || text.size() > 96) return false;
  if (text.front() == '.' || text.back() == '.') return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool mods_is_http_link(const std::string& text) {
  return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

bool mods_is_safe_relative_path(const std::string& text) {
  if (text.empty() || text.size() > 512) return false;
  if (text[0] == '/' || text[0] == '\\') return false;
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // C:x is tied to a drive on Windows even without a separator after the colon.
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') return false;
  std::string part;
  // Runs one step past the end so that the last part is checked like the others. a/../b fails at
  // its second part, although zip_entry_path_is_safe would fold it to b; a/ fails on the empty
  // part after the slash.
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool separator = i == text.size() || text[i] == '/' || text[i] == '\\';
    if (!separator) {
      part += text[i];
      continue;
    }
    // A run of separators counts as one; only a separator at the very end
    // leaves an empty last part.
    if (i < text.size() && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '\\')) continue;
    if (part.empty() || part == "." || part == "..") return false;
    part.clear();
  }
  return true;
}

bool mods_is_lower_sha256(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A version text names a folder under installed/ID: keep it to one plain
// path component so that no manifest can reach outside its id folder.
bool mods_is_safe_version_folder(const std::string& text) {
  // Separators and the colon are outside the allowed set below, so "." and ".." have to be refused
  // by name.
  if (text.empty() || text.size() > 128 || text == "." || text == "..") return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '+' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Underscores and white space may group the digits: 3C_08 and 3c08 both give bytes 3C 08. Text
// without digits succeeds with no bytes. out is assigned after the last check, so refused text
// leaves it alone.
bool mods_parse_hex(const std::string& text, ModBytes* out) {
  std::string digits;
  for (const char c : text) {
    if (c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
    digits += c;
  }
  if (digits.size() % 2 != 0) return false;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  ModBytes bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = nibble(digits[i]);
    const int lo = nibble(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  *out = std::move(bytes);
  return true;
}

namespace {

struct EncodingName {
  const char* name;
  uint32_t number;
};
constexpr EncodingName kEncodings[] = {
    {"u8", kModEncodingU8}, {"u16le", kModEncodingU16le}, {"u32le", kModEncodingU32le},
    {"mips_lui_ori_u32", kModEncodingMipsLuiOri}};
// Both tables are indexed by encoding number, so their order must follow the kModEncoding values.
// The last entry spans 8 bytes, two instructions of 4, yet carries a 32-bit value, 16 bits in
// each.
constexpr uint32_t kEncodingWidth[4] = {1, 2, 4, 8};
constexpr uint64_t kEncodingMax[4] = {0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool mods_parse_encoding(const std::string& text, uint32_t* encoding) {
  for (const EncodingName& entry : kEncodings) {
    if (text == entry.name) {
      *encoding = entry.number;
      return true;
    }
  }
  return false;
}

uint32_t mods_encoding_width(uint32_t encoding) { return encoding < 4 ? kEncodingWidth[encoding] : 0; }
uint64_t mods_encoding_max(uint32_t encoding) { return encoding < 4 ? kEncodingMax[encoding] : 0; }

// Needs 8 readable bytes. Accepts a MIPS LUI and ORI pair that builds a constant in one register:
// 3C048001 has opcode 0x0F and target 4, 34841234 has opcode 0x0D with source and target 4, and
// together they load 0x80011234. Register 0 is refused because writes to it are lost.
bool mods_is_linked_lui_ori(const uint8_t* bytes) {
  const uint32_t w0 = read_le32(bytes);
  const uint32_t w1 = read_le32(bytes + 4);
  const uint32_t reg = (w0 >> 16) & 31;
  if ((w0 >> 26) != 0x0F || ((w0 >> 21) & 31) != 0 || reg == 0) return false;
  return (w1 >> 26) == 0x0D && ((w1 >> 21) & 31) == reg && ((w1 >> 16) & 31) == reg;
}

bool mods_read_whole_file(const std::filesystem::path& path, ModBytes* bytes, std::string* error) {
  const auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("cannot open " + path.string());
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // Checked before the buffer is sized: exactly 256 MiB passes, one byte more does not.
  if (size < 0 || size > 268435456) return fail("archive is too large");
  file.seekg(0, std::ios::beg);
  bytes->assign(static_cast<size_t>(size), 0);
  // An empty file skips the read and succeeds. bytes was already overwritten above, so a failed
  // read does not preserve its old contents.
  if (size > 0 && !file.read(reinterpret_cast<char*>(bytes->data()), size)) return fail("cannot read " + path.string());
  return true;
}

std::string mods_hex_lower(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string mods_hex_lower(const ModBytes& bytes) { return mods_hex_lower(bytes.data(), bytes.size()); }

std::string mods_sha256_hex(const ModBytes& bytes) {
  uint8_t digest[32];
  psx_sha256(bytes.data(), bytes.size(), digest);
  return mods_hex_lower(digest, sizeof digest);
}

}  // namespace VarnlodeV4
