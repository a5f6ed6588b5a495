// Look-ups, option value acceptance, version texts and channels.
#include <cerrno>
#include <cstdlib>

#include "modpkg/modpkg_internal.h"

namespace VarnlodeV4 {

// The result points into the caller's vector and dies when that vector is changed or destroyed.
// With duplicate ids the first entry wins.
const ModFeature* mods_find_feature(const std::vector<ModFeature>& features, const std::string& id) {
  for (const ModFeature& feature : features)
    if (feature.id == id) return &feature;
  return nullptr;
}

// An id is unique only together with its feature, so two features may each own an option of the
// same id.
const ModOption* mods_find_option(const std::vector<ModOption>& options, const std::string& feature,
                                  const std::string& id) {
  for (const ModOption& option : options)
    if (option.feature == feature && option.id == id) return &option;
  return nullptr;
}

const ModResource* mods_find_resource(const std::vector<ModResource>& resources, const std::string& feature,
                                      const std::string& id) {
  for (const ModResource& resource : resources)
    if (resource.feature == feature && resource.id == id) return &resource;
  return nullptr;
}

// Accepts only the one spelling std::to_string would produce. strtoll alone would also take " 7",
// "+7", "007" and "-0", and the round trip refuses these. On failure *value is not written.
bool mods_parse_integer(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || end != text.c_str() + text.size()) return false;
  if (std::to_string(parsed) != text) return false;
  *value = parsed;
  return true;
}

bool ModOption::accepts(const std::string& value) const {
  switch (type) {
    case kModOptionChoice:
      for (const ModOptionChoice& choice : choices)
        if (choice.value == value) return true;
      return false;
    case kModOptionInteger: {
      int64_t v = 0;
      if (!mods_parse_integer(value, &v)) return false;
      // Refusing step <= 0 here also keeps the remainder below from dividing by zero.
      if (v < min || v > max || step <= 0) return false;
      // v - min cannot overflow in unsigned arithmetic because v >= min.
      return (static_cast<uint64_t>(v) - static_cast<uint64_t>(min)) % static_cast<uint64_t>(step) == 0;
    }
    case kModOptionBoolean:
      return value == "true" || value == "false";
    default:
      return false;
  }
}

namespace {

// Reads digits in the half-open range [begin, end). An empty range fails, so "1..3" is no version,
// and *out is written only on success.
bool parse_version_part(const std::string& text, size_t begin, size_t end, int64_t* out) {
  if (begin >= end) return false;
  int64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. At 922337203685477580 a next
    // digit 7 still fits and gives INT64_MAX, but 8 lowers the limit to 922337203685477579 and is
    // refused.
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

// std::string::compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
int compare_bytes(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Splits at the first hyphen: "1.4.0-rc-2" gives 1, 4, 0 and prerelease "rc-2". On failure valid
// stays 0, though prerelease and earlier parts may already be filled, so callers must test valid
// first.
ModVersion mods_parse_version(const std::string& text) {
  ModVersion version;
  std::string core = text;
  const size_t hyphen = text.find('-');
  if (hyphen != std::string::npos) {
    version.prerelease = text.substr(hyphen + 1);
    core = text.substr(0, hyphen);
  }
  const size_t dot1 = core.find('.');
  if (dot1 == std::string::npos) return version;
  const size_t dot2 = core.find('.', dot1 + 1);
  if (dot2 == std::string::npos) return version;
  size_t patch_end = core.find('.', dot2 + 1);
  if (patch_end == std::string::npos) {
    patch_end = core.size();
  } else if (patch_end + 1 != core.size()) {
    return version;  // only one trailing dot right after patch is allowed
  }
  if (!parse_version_part(core, 0, dot1, &version.major) || !parse_version_part(core, dot1 + 1, dot2, &version.minor) ||
      !parse_version_part(core, dot2 + 1, patch_end, &version.patch))
    return version;
  version.valid = 1;
  return version;
}

// If either text does not parse, both are compared as bytes, which puts "10" before "9".
int mods_compare_versions(const std::string& a, const std::string& b) {
  const ModVersion va = mods_parse_version(a);
  const ModVersion vb = mods_parse_version(b);
  if (!va.valid || !vb.valid) return compare_bytes(a, b);
  if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
  if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
  if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
  // With equal numbers a release ranks above its prereleases: 1.0.0 is newer than 1.0.0-rc1.
  if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
  // Prerelease texts compare as bytes, not numbers, so "rc10" sorts before "rc9".
  return compare_bytes(va.prerelease, vb.prerelease);
}

bool mods_version_satisfies(const std::string& version, const std::string& requirement) {
  if (requirement.empty() || requirement == "*") return true;
  // The two-character operators must come before '>' and '<'; otherwise ">=1.2.0" would be
  // compared with "=1.2.0", which does not parse.
  if (requirement.rfind(">=", 0) == 0) return mods_compare_versions(version, requirement.substr(2)) >= 0;
  if (requirement.rfind("<=", 0) == 0) return mods_compare_versions(version, requirement.substr(2)) <= 0;
  if (requirement[0] == '>') return mods_compare_versions(version, requirement.substr(1)) > 0;
  if (requirement[0] == '<') return mods_compare_versions(version, requirement.substr(1)) < 0;
  if (requirement[0] == '^') {
    const std::string base = requirement.substr(1);
    const ModVersion v = mods_parse_version(version);
    const ModVersion b = mods_parse_version(base);
    // "^1.2.0" accepts 1.9.0 but refuses 1.1.9 and 2.0.0. Only the major number is pinned, so
    // "^0.2.0" accepts 0.9.0 too.
    return v.valid && b.valid && v.major == b.major && mods_compare_versions(version, base) >= 0;
  }
  // Without an operator the texts must be identical, so "1.2.3." does not satisfy "1.2.3".
  return version == requirement;
}

// A number outside ModChannel also reads as "stable".
std::string mods_channel_name(uint32_t channel) {
  if (channel == kModChannelExperimental) return "experimental";
  if (channel == kModChannelDeveloper) return "developer";
  return "stable";
}

bool mods_parse_channel(const std::string& text, uint32_t* channel) {
  if (text == "stable") *channel = kModChannelStable;
  else if (text == "experimental") *channel = kModChannelExperimental;
  else if (text == "developer") *channel = kModChannelDeveloper;
  else return false;
  return true;
}

// The members are default-initialised first, so the assignment works on a complete empty plan.
ModPlan::ModPlan(ModPlan&& other) noexcept { *this = std::move(other); }

// Each data member is listed twice, once moved and once cleared. A new field of ModPlan must be
// added to both lists, or moves will drop it or leave it behind. The self-check keeps a plan from
// clearing itself.
ModPlan& ModPlan::operator=(ModPlan&& other) noexcept {
  if (this == &other) return *this;
  active = other.active;
  name = std::move(other.name);
  packages = std::move(other.packages);
  writes = std::move(other.writes);
  overlays = std::move(other.overlays);
  derived_discs = std::move(other.derived_discs);
  plugin_bindings = std::move(other.plugin_bindings);
  resources = std::move(other.resources);
  issues = std::move(other.issues);
  implicit_features = std::move(other.implicit_features);
  selection = std::move(other.selection);
  messages = std::move(other.messages);
  // Moving leaves the source an empty inactive plan.
  other.active = 0;
  // The standard leaves moved-from strings and containers valid but with unspecified content, so
  // they are cleared explicitly.
  other.name.clear();
  other.packages.clear();
  other.writes.clear();
  other.overlays.clear();
  other.derived_discs.clear();
  other.plugin_bindings.clear();
  other.resources.clear();
  other.issues.clear();
  other.implicit_features.clear();
  other.selection.clear();
  other.messages.clear();
  return *this;
}

}  // namespace VarnlodeV4
