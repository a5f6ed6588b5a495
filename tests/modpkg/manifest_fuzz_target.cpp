// Fuzz entry over the manifest reader: a manifest that reads keeps every
// promise the package model makes its users; one that does not names the file.
#include <string>

#include "modpkg/modpkg_internal.h"
#include "tests/support/fuzz_entry.h"
#include "tests/support/fuzz_toml.h"

namespace {

// What a manifest that reads successfully always promises its users; the
// first promise broken, or "".
std::string check_package(const VarnlodeV4::ModPackage& package) {
  using namespace VarnlodeV4;
#define require(holds) \
  if (!(holds)) return "manifest accepted, but not " #holds
  require(package.format_version >= 1 && package.format_version <= 9);
  require(mods_is_valid_id(package.id));
  require(mods_parse_version(package.version).valid && mods_is_safe_version_folder(package.version));
  require(!package.name.empty() && !package.targets.empty() && !package.features.empty());
  for (const ModOption& option : package.options) {
    require(mods_find_feature(package.features, option.feature) != nullptr);
    require(option.accepts(option.default_value));
  }
  for (const ModPatch& patch : package.patches) {
    require(!patch.expected.empty() && patch.address >= 0);
    const int forms = !patch.replace.empty() + !patch.replace_from_option.empty() + !patch.fields.empty();
    require(forms == 1);
    require(patch.replace.empty() || patch.replace.size() == patch.expected.size());
    for (const ModPatchField& field : patch.fields)
      require(field.offset >= 0 && static_cast<uint64_t>(field.offset) <= patch.expected.size());
  }
  for (const ModResource& resource : package.resources)
    require(resource.default_path.empty() || mods_is_safe_relative_path(resource.default_path));
#undef require
  return "";
}

}  // namespace

std::string fuzz_check(std::span<const uint8_t> input) {
  const std::filesystem::path path = fuzz_toml_write("manifest.toml", input);
  VarnlodeV4::ModPackage package;
  std::string error;
  const bool read = VarnlodeV4::ModPackageManager::read_manifest(path, package, &error);
  if (const std::string owed = fuzz_owed_utf8_refusal(input, path); !owed.empty())
    return fuzz_check_utf8_refusal(owed, !read, error);
  if (read) return check_package(package);
  if (error.rfind(path.string() + ": ", 0) != 0) return "refusal does not name the file: " + error;
  return "";
}
