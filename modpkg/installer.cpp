// Installing one package version from a ZIP archive: check the whole central
// directory, extract into a staging folder, read the manifest there and
// publish the folder as installed/ID/VERSION with one rename.
#include <fstream>
#include <system_error>

#include "core/core.h"
#include "modpkg/modpkg_internal.h"
#include "modpkg/zip_reader.h"

namespace fs = std::filesystem;

namespace VarnlodeV4 {

namespace {

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Whether path stays inside folder once both are normalised.
bool stays_inside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

bool extract_entries(const ModBytes& archive, const std::vector<ZipEntryRecord>& entries, const fs::path& staging,
                     std::string* error) {
  for (const ZipEntryRecord& entry : entries) {
    // The reader has checked the name; folding "x/.." here keeps the path plain.
    const fs::path out = (staging / fs::path(entry.name)).lexically_normal();
    if (!stays_inside(out, staging)) return fail(error, "unsafe ZIP path: " + entry.name);
    std::error_code code;
    if (entry.directory) {
      fs::create_directories(out, code);
      if (code) return fail(error, "cannot create archive directory: " + code.message());
      continue;
    }
    ModBytes bytes;
    std::string message;
    if (!zip_read_entry_bytes(archive, entry, &bytes, &message)) return fail(error, message);
    fs::create_directories(out.parent_path(), code);
    if (code) return fail(error, "cannot create archive parent directory: " + code.message());
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (file && !bytes.empty()) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) return fail(error, "cannot extract archive entry: " + entry.name);
  }
  return true;
}

// Paths read while the package sat in staging now lie under target.
void rebase_paths(ModPackage& package, const fs::path& staging, const fs::path& target) {
  const auto rebase = [&](fs::path& path) { path = target / path.lexically_relative(staging); };
  for (ModOverlay& overlay : package.overlays) rebase(overlay.path);
  for (ModDiscDerivation& derived : package.derived_discs) rebase(derived.path);
  package.directory = target;
}

}  // namespace

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* installed_id,
                                        std::string* installed_version, std::string* error) {
  ModBytes archive;
  if (!mods_read_whole_file(archive_path, &archive, error)) return false;
  std::vector<ZipEntryRecord> entries;
  if (!zip_read_central_directory(archive, &entries, error)) return false;
  bool has_manifest = false;
  for (const ZipEntryRecord& entry : entries) has_manifest = has_manifest || (entry.name == "manifest.toml" && !entry.directory);
  if (!has_manifest) return fail(error, "archive root does not contain manifest.toml");

  const fs::path staging_root = root / ".staging";
  std::error_code code;
  fs::create_directories(staging_root, code);
  if (code) return fail(error, "cannot create install staging root: " + code.message());
  const fs::path staging = staging_root / ("install-" + std::to_string(psx_crc32(archive.data(), archive.size())));
  if (fs::symlink_status(staging, code).type() != fs::file_type::not_found) {
    // Left behind by an interrupted install of this same archive: start afresh.
    std::error_code removed;
    fs::remove_all(staging, removed);
    if (removed) return fail(error, "install staging path already exists; remove " + staging.string());
  }
  fs::create_directory(staging, code);
  if (code) return fail(error, "cannot create staging directory: " + code.message());
  const auto abandon = [&](const std::string& message) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return fail(error, message);
  };

  std::string message;
  if (!extract_entries(archive, entries, staging, &message)) return abandon(message);
  ModPackage package;
  if (!read_manifest(staging / "manifest.toml", package, &message)) return abandon(message);
  if (!developer_features && !package.remove_developer_features())
    return abandon("this package contains only developer-channel features, which are not available in this build");

  const fs::path target = installed_dir() / package.id / package.version;
  // The id and version are single plain path components; make sure once more
  // before anything is created under the installed folder.
  if (target.parent_path().parent_path() != installed_dir() || !stays_inside(target, installed_dir()))
    return abandon("package id/version does not name a folder inside " + installed_dir().string());
  if (fs::symlink_status(target, code).type() != fs::file_type::not_found)
    return abandon("package version is already installed");
  fs::create_directories(target.parent_path(), code);
  if (code) return abandon("cannot create package directory: " + code.message());
  fs::rename(staging, target, code);
  if (code) return abandon("cannot publish installed package: " + code.message());

  rebase_paths(package, staging, target);
  package.origin = 1;
  if (installed_id) *installed_id = package.id;
  if (installed_version) *installed_version = package.version;
  catalog[package.id][package.version] = std::move(package);
  return true;
}

}  // namespace VarnlodeV4
