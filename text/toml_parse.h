// Parsing a checked TOML file; for the .cpp files that read TOML documents.
#pragma once

#include <filesystem>
#include <sstream>
#include <toml.hpp>

#include "text/toml_file.h"

// toml::parse over the checked file; toml11's own errors pass through.
template <typename Comment = TOML11_DEFAULT_COMMENT_STRATEGY, template <typename...> class Table = std::unordered_map,
          template <typename...> class Array = std::vector>
toml::basic_value<Comment, Table, Array> toml_parse_file(const std::filesystem::path& path) {
  std::istringstream stream(toml_read_checked_file(path));
  return toml::parse<Comment, Table, Array>(stream, path.string());
}
