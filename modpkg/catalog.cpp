// The package catalog: migration of the old layout, the scan of bundled and
// installed, developer-feature removal and version picking.
#include <algorithm>
#include <system_error>

#include "modpkg/modpkg_internal.h"

namespace fs = std::filesystem;

namespace VarnlodeV4 {

namespace {

// A status error other than "not found" can give a type such as unknown, which counts as existing;
// only not_found and none count as absent. Links are followed, so a dangling one is absent.
bool path_exists(const fs::path& path) {
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// An entry that cannot be examined counts as no directory and is passed over by the walk.
bool entry_is_directory(const fs::directory_entry& entry) {
  std::error_code code;
  return entry.is_directory(code);
}

// Calls visit for each subdirectory and skips other entries. False means that the folder could not
// be listed or that visit stopped the walk; in the second case code need not hold an error.
template <typename Visit>
bool for_each_directory(const fs::path& folder, std::error_code& code, Visit&& visit) {
  fs::directory_iterator it(folder, code);
  if (code) return false;
  for (; it != fs::directory_iterator(); it.increment(code)) {
    if (code) return false;
    if (!entry_is_directory(*it)) continue;
    if (!visit(*it)) return false;
  }
  // An increment that fails makes the iterator equal to the end, so the loop simply finishes and
  // this test reports the error.
  return !code;
}

}  // namespace

bool ModPackage::remove_developer_features() {
  // The ids are copied because the features that hold them are erased before the other lists are
  // filtered.
  std::vector<std::string> removed;
  for (const ModFeature& feature : features)
    if (feature.channel == kModChannelDeveloper) removed.push_back(feature.id);
  // Nothing to remove, yet a package without any feature still gives false, just as one that loses
  // its last feature does.
  if (removed.empty()) return !features.empty();
  const auto gone = [&](const std::string& id) { return std::find(removed.begin(), removed.end(), id) != removed.end(); };
  // Works for each of the lists below because their items all name their owner in a member called
  // feature.
  const auto drop = [&](auto& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& item) { return gone(item.feature); }), list.end());
  };
  features.erase(std::remove_if(features.begin(), features.end(), [&](const ModFeature& f) { return gone(f.id); }),
                 features.end());
  drop(options);
  drop(constraints);
  drop(requirements);
  drop(patches);
  drop(overlays);
  drop(plugins);
  drop(resources);
  return !features.empty();
}

// Moves packages/id/version folders into the installed catalog. A version that cannot be moved is
// counted and the walk goes on, while a folder that cannot be listed ends it.
void ModPackageManager::migrate_catalog() {
  const fs::path old = root / "packages";
  if (!path_exists(old)) return;
  uint64_t failures = 0;
  std::error_code code;
  const bool listed = for_each_directory(old, code, [&](const fs::directory_entry& id_folder) {
    const std::string id = id_folder.path().filename().string();
    std::error_code inner;
    const bool ok = for_each_directory(id_folder.path(), inner, [&](const fs::directory_entry& version_folder) {
      const std::string version = version_folder.path().filename().string();
      std::error_code ignored;
      // A version already in either new catalog wins, and the old copy is deleted.
      if (path_exists(bundled_dir() / id / version) || path_exists(installed_dir() / id / version)) {
        fs::remove_all(version_folder.path(), ignored);
        return true;
      }
      std::error_code made;
      fs::create_directories(installed_dir() / id, made);
      if (made) {
        ++failures;
        return true;
      }
      const fs::path target = installed_dir() / id / version;
      std::error_code moved;
      // A rename cannot cross file systems, so on failure the folder is copied and the original
      // removed only after the copy succeeded.
      fs::rename(version_folder.path(), target, moved);
      if (moved) {
        std::error_code copied;
        fs::copy(version_folder.path(), target, fs::copy_options::recursive, copied);
        if (copied) {
          fs::remove_all(target, ignored);  // a partial copy would pass for a finished migration later
          ++failures;
        } else {
          fs::remove_all(version_folder.path(), ignored);
        }
      }
      return true;
    });
    if (!ok) code = inner ? inner : std::make_error_code(std::errc::io_error);
    return ok;
  });
  // The old folder keeps what was not moved, and since every scan starts with this migration, the
  // next one tries again.
  if (failures > 0 || !listed) {
    ignored_messages.push_back(old.string() + ": could not migrate " + std::to_string(failures) +
                               " package version(s) to " + installed_dir().string() +
                               "; the old catalog was left in place");
    return;
  }
  std::error_code ignored;
  // This also deletes loose files in the old folder, because the walk looks at directories only.
  fs::remove_all(old, ignored);
}

// A missing folder is an empty catalog, not an error. A bad package is skipped with a message, and
// only a failed listing makes the scan fail.
bool ModPackageManager::scan_catalog_dir(const fs::path& folder, uint32_t origin, std::string* error) {
  if (!path_exists(folder)) return true;
  std::error_code code;
  const bool listed = for_each_directory(folder, code, [&](const fs::directory_entry& id_folder) {
    const std::string id = id_folder.path().filename().string();
    // The inner walk shares code with the outer one, so an error inside a package folder reaches
    // the message below.
    return for_each_directory(id_folder.path(), code, [&](const fs::directory_entry& version_folder) {
      const std::string version = version_folder.path().filename().string();
      const fs::path manifest = version_folder.path() / "manifest.toml";
      if (!path_exists(manifest)) return true;
      ModPackage package;
      std::string message;
      if (!read_manifest(manifest, package, &message)) {
        ignored_messages.push_back(message);
        return true;
      }
      // The folder names must agree with the manifest: a manifest for version 1.1 in a folder
      // named 1.0 is ignored.
      if (package.id != id || package.version != version) {
        ignored_messages.push_back(manifest.string() + ": package path does not match manifest id/version");
        return true;
      }
      // A package with no features left is dropped without a message.
      if (!developer_features && !package.remove_developer_features()) return true;
      package.origin = origin;
      // std::move is only a cast here, so both keys are read before the assignment empties the
      // package. An entry already stored under the same id and version is replaced.
      catalog[package.id][package.version] = std::move(package);
      return true;
    });
  });
  if (!listed) {
    if (error) *error = "cannot scan packages: " + (code ? code.message() : std::string("listing failed"));
    return false;
  }
  return true;
}

bool ModPackageManager::scan_packages(std::string* error) {
  catalog.clear();
  ignored_messages.clear();
  // Must follow the clearing, so that its message survives, and precede the scans, so that moved
  // versions are found.
  migrate_catalog();
  // Bundled packages go first, so an installed one with the same id and version takes their place.
  if (!scan_catalog_dir(bundled_dir(), 0, error)) return false;
  return scan_catalog_dir(installed_dir(), 1, error);
}

const ModPackage* mods_catalog_pick_version(const ModCatalog& catalog, const std::string& id,
                                            const ModSelection& selection) {
  const auto found = catalog.find(id);
  if (found == catalog.end() || found->second.empty()) return nullptr;
  const auto& versions = found->second;
  if (!selection.version.empty()) {
    // A pinned version that is absent gives null; no other version is chosen instead.
    const auto pinned = versions.find(selection.version);
    return pinned == versions.end() ? nullptr : &pinned->second;
  }
  // Byte order puts "1.10" before "1.9", so the last entry cannot simply be taken as the newest
  // and each version is compared.
  const ModPackage* best = nullptr;
  // Versions are visited in byte order, so the first of equal-ranking ones stays.
  for (const auto& [text, package] : versions)
    if (!best || mods_compare_versions(text, best->version) > 0) best = &package;
  return best;
}

}  // namespace VarnlodeV4
