// Sets one boolean key inside settings.toml's [controller] table and keeps
// every other line as the player wrote it.
#include <fstream>
#include <sstream>
#include <string>
#include <toml.hpp>
#include <vector>

#include "config/settings_toml_text.h"
#include "config/user_settings.h"
#include "text/text.h"

namespace {

size_t skip_blanks(const std::string& line, size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at;
}

bool starts_table_header(const std::string& line) {
  const size_t at = skip_blanks(line, 0);
  return at < line.size() && line[at] == '[';
}

// The name at `at`, bare or in single or double quotes; the position after
// it, or npos when the name is not there.
size_t match_name(const std::string& line, size_t at, std::string_view name) {
  const char quote = at < line.size() && (line[at] == '"' || line[at] == '\'') ? line[at] : '\0';
  if (quote) ++at;
  if (line.compare(at, name.size(), name) != 0) return std::string::npos;
  at += name.size();
  if (quote) {
    if (at >= line.size() || line[at] != quote) return std::string::npos;
    ++at;
  }
  return at;
}

// "[controller]", also spaced inside the brackets or with a quoted name.
bool is_controller_header(const std::string& line) {
  size_t at = skip_blanks(line, 0);
  if (at + 1 >= line.size() || line[at] != '[' || line[at + 1] == '[') return false;
  at = match_name(line, skip_blanks(line, at + 1), "controller");
  if (at == std::string::npos) return false;
  at = skip_blanks(line, at);
  return at < line.size() && line[at] == ']';
}

// "key =", "key=", aligned "key   =" or a quoted key, after leading blanks.
bool assigns_key(const std::string& line, std::string_view key) {
  size_t at = match_name(line, skip_blanks(line, 0), key);
  if (at == std::string::npos) return false;
  at = skip_blanks(line, at);
  return at < line.size() && line[at] == '=';
}

bool is_comment(const std::string& line) {
  const size_t at = skip_blanks(line, 0);
  return at < line.size() && line[at] == '#';
}

bool is_blank(const std::string& line) { return skip_blanks(line, 0) == line.size(); }

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// A controller table written in a form that no header line shows (an
// inline table, dotted keys, an array of tables): appending a second table
// would break the file.
bool defines_controller_elsewhere(const std::string& text, const std::filesystem::path& path) {
  try {
    toml_require_readable(text, path.string());
    std::istringstream stream(text);
    const toml::value root = toml::parse(stream);
    return root.is_table() && root.as_table().count("controller") != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool config_rewrite_controller_section(const std::filesystem::path& path, std::string_view key, bool value) {
  if (key.empty()) return false;
  std::string text = read_whole_file(path);
  const std::string new_line = std::string(key) + " = " + (value ? "true" : "false");
  std::vector<std::string> lines = split_lines(text);

  size_t header = 0;
  while (header < lines.size() && !is_controller_header(lines[header])) ++header;
  if (header == lines.size()) {
    if (defines_controller_elsewhere(text, path)) return false;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "\n[controller]\n" + new_line + "\n";
    return config_replace_text_file(path, text);
  }

  size_t end = header + 1;
  while (end < lines.size() && !starts_table_header(lines[end])) ++end;
  bool replaced = false;
  for (size_t i = header + 1; i < end && !replaced; ++i) {
    if (is_comment(lines[i]) || !assigns_key(lines[i], key)) continue;
    lines[i] = new_line;
    replaced = true;
  }
  if (!replaced) {
    size_t insert_at = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
      if (!is_blank(lines[i])) insert_at = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
  }

  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  if (!text.empty() && text.back() == '\n') out += '\n';
  return config_replace_text_file(path, out);
}
