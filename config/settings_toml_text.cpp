// Quoting and whole-file replacement for the files this subsystem writes.
#include "config/settings_toml_text.h"

#include <cstdio>

#include "platform/platform.h"

std::string config_toml_quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // The tests below need the unsigned value: where char is signed, a UTF-8 byte such as 0xC3
    // would be negative, count as below 0x20 and be escaped.
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

bool config_replace_text_file(const std::filesystem::path& path, std::string_view text) {
  std::string error;
  // The error text is dropped; callers learn only whether the replacement succeeded.
  return platform_replace_file(path, text.data(), text.size(), error);
}
