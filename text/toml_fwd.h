// toml11's value types by name only, for declarations that pass parsed
// documents around; the .cpp files that read them include <toml.hpp>.
#pragma once

#include <map>
#include <unordered_map>
#include <vector>

namespace toml {

struct discard_comments;
template <typename Comment, template <typename...> class Table, template <typename...> class Array>
class basic_value;
using value = basic_value<discard_comments, std::unordered_map, std::vector>;

}  // namespace toml
