// Helpers shared by every configuration reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// A guest address or instruction word written as a hexadecimal string
// ("0x" optional, a leading minus negates modulo 2^32); throws
// std::runtime_error naming the field when the text holds no digits or the
// value does not fit 32 bits.
uint32_t config_parse_hex_field(std::string_view text, std::string_view field);

// The folder that a configuration file's relative paths hang from: the
// file's folder when it carries the licence marker, else the nearest of it
// and its seven ancestors holding .gitignore, .git or CMakeLists.txt, else
// the file's folder.
std::filesystem::path config_find_project_root(const std::filesystem::path& file);

// The name without a trailing ".bin" or ".exe" (any letter case).
std::string config_strip_image_suffix(std::string_view name);

// A path value of a configuration file: absolute stays, relative hangs from
// project_root; '/' and '\' both separate components.
std::filesystem::path config_resolve_project_path(std::string_view value,
                                                  const std::filesystem::path& project_root);

// True when anything (file, folder, dangling link...) sits at the path.
bool config_entry_exists(const std::filesystem::path& path);
