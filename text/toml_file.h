// Reading a TOML document from outside bytes. toml11 assumes its input is
// UTF-8 and reads past its buffer on some invalid sequences, so every TOML
// reader goes through here: the bytes are checked before toml11 sees them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Throws toml::syntax_error naming the file and the offset of the first byte
// that does not belong to a well-formed UTF-8 sequence.
void toml_require_utf8(std::string_view text, const std::string& file_name);

// toml11 doubles a 64-bit place value once per digit of a binary integer, so
// a value written with this many digits or more (leading zeros and all)
// overflows it.
inline constexpr size_t kTomlBinaryDigitsLimit = 63;

// Throws toml::syntax_error naming the file and the offset of the first
// binary integer (outside strings and comments) with kTomlBinaryDigitsLimit
// digits or more.
void toml_require_short_binary_integers(std::string_view text, const std::string& file_name);

// toml11 takes a key holding an array for an array of tables and reads before
// an empty one, so a key or table defined under such a key (never valid) is
// refused here: throws toml::syntax_error naming the file, the key and the
// offset of its name in the definition under it.
void toml_require_no_keys_under_arrays(std::string_view text, const std::string& file_name);

// The offset just past the string that opens at text[at] (a quote, one or
// three, a multi-line string's close taking up to two quotes before its
// three); the end of its line or of the text when it is not closed.
size_t toml_string_end(std::string_view text, size_t at);

// The checks above: what every text must pass before toml11 parses it.
void toml_require_readable(std::string_view text, const std::string& file_name);

// The whole file, checked by toml_require_readable. A missing file or a folder is
// toml11's own open error (toml11 would size a folder as a huge file).
std::string toml_read_checked_file(const std::filesystem::path& path);

