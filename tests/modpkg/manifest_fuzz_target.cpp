#include "tests/modpkg/manifest_fuzz_target.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "modpkg/modpkg_internal.h"

namespace {

namespace fs = std::filesystem;

// The reader takes a path: every input goes through one file of this process.
const fs::path& input_path() {
  static const fs::path path = [] {
    const fs::path folder = fs::temp_directory_path() / ("varnlode-manifest-fuzz-" + std::to_string(getpid()));
    fs::create_directories(folder);
    return folder / "manifest.toml";
  }();
  return path;
}

void require(bool holds) {
  if (!holds) std::abort();
}

// What a manifest that reads successfully always promises its users.
void check_package(const VarnlodeV4::ModPackage& package) {
  using namespace VarnlodeV4;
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(input_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  VarnlodeV4::ModPackage package;
  std::string error;
  if (VarnlodeV4::ModPackageManager::read_manifest(input_path(), package, &error))
    check_package(package);
  else
    require(error.rfind(input_path().string() + ": ", 0) == 0);
  return 0;
}
