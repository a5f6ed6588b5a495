// Private to the mod package code: the model helpers and the text rules of
// manifests that its readers, selection and resolution share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modpkg/modpkg.h"

namespace VarnlodeV4 {

// ---- Model helpers ----

const ModFeature* mods_find_feature(const std::vector<ModFeature>& features, const std::string& id);
const ModOption* mods_find_option(const std::vector<ModOption>& options, const std::string& feature,
                                  const std::string& id);
const ModResource* mods_find_resource(const std::vector<ModResource>& resources, const std::string& feature,
                                      const std::string& id);
ModVersion mods_parse_version(const std::string& text);
// Negative, zero or positive as a ranks below, equal to or above b.
int mods_compare_versions(const std::string& a, const std::string& b);
bool mods_version_satisfies(const std::string& version, const std::string& requirement);
std::string mods_channel_name(uint32_t channel);
bool mods_parse_channel(const std::string& text, uint32_t* channel);
bool mods_parse_integer(const std::string& text, int64_t* value);

// ---- Text rules of manifests ----

bool mods_is_valid_id(const std::string& text);
bool mods_is_http_link(const std::string& text);
bool mods_is_safe_relative_path(const std::string& text);
bool mods_is_lower_sha256(const std::string& text);
bool mods_is_safe_version_folder(const std::string& text);
bool mods_parse_hex(const std::string& text, ModBytes* out);
bool mods_parse_encoding(const std::string& text, uint32_t* encoding);
uint32_t mods_encoding_width(uint32_t encoding);
uint64_t mods_encoding_max(uint32_t encoding);
// Whether 8 guard bytes are a LUI/ORI pair on one register.
bool mods_is_linked_lui_ori(const uint8_t* bytes);

using ModValueSource = std::function<std::string(const std::string& option_id)>;
bool mods_ordered_integer_holds(const ModPackage& package, const ModConstraint& constraint,
                                const ModValueSource& values, std::string* message = nullptr);
std::string mods_option_default_lookup(const ModPackage& package, const std::string& feature,
                                       const std::string& option_id);

bool mods_read_whole_file(const std::filesystem::path& path, ModBytes* bytes, std::string* error = nullptr);
std::string mods_sha256_hex(const ModBytes& bytes);
std::string mods_hex_lower(const uint8_t* bytes, size_t length);
std::string mods_hex_lower(const ModBytes& bytes);

}  // namespace VarnlodeV4
