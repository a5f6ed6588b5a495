// Text helpers of the files that the configuration subsystem writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A TOML basic string: the text in double quotes, with the double quote, the
// backslash and every control character escaped.
std::string config_toml_quote(std::string_view text);

// Replaces the file's whole content with text so that a crash or a full disk
// leaves either the old or the new file, never a part; false when it failed.
bool config_replace_text_file(const std::filesystem::path& path, std::string_view text);
