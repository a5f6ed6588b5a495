/*
 * Builds mods folders on disk for tests and removes them afterwards. A test fills in a
 * ManifestText, whose text form add_package writes under a folder named after the manifest's own
 * id and version. Payloads are written first when their digest has to appear in the manifest,
 * since add_payload returns it. All fixture paths hang off one temporary base folder, and every
 * write goes through write_file, which creates the parent folders.
 */
#include "tests/modpkg/mods_fixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/core.h"

namespace mods_test {

// The order matters: in TOML a key after a table header belongs to that table, so the extra
// top-level keys must precede the targets. Values are not escaped, so a quote in an id or name
// would end its string early.
std::string ManifestText::str() const {
  std::string text = "format_version = " + std::to_string(format_version) + "\n";
  text += "id = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + name + "\"\n";
  text += top;
  text += targets;
  text += tables;
  return text;
}

ManifestText pkg(const std::string& id, const std::string& tables, const std::string& version) {
  ManifestText text;
  text.id = id;
  text.version = version;
  text.tables = tables;
  return text;
}

std::string feature(const std::string& id, bool on) {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " name\"\ndefault_enabled = " + (on ? "true" : "false") +
         "\n";
}

std::string sha256_text(const std::vector<uint8_t>& bytes) {
  uint8_t digest[32];
  psx_sha256(bytes.data(), bytes.size(), digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : digest) {
    // High half first, so 0x0A becomes "0a".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps line ends and payload bytes unchanged, which the digests depend on.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open also shows up here, so a broken setup stops the test instead of confusing its
  // later checks.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ModsFixture::ModsFixture() {
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string and
  // is copied to base_ only afterwards.
  std::string pattern = (fs::temp_directory_path() / "varnlode-mods-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  base_ = pattern;
  root_ = base_ / "mods";
}

ModsFixture::~ModsFixture() {
  std::error_code ignored;
  // Gives the owner access to the base folder again in case a test took it away, as removal would
  // fail otherwise. Both calls use the error_code form because a destructor must not throw.
  fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(base_, ignored);
}

fs::path ModsFixture::add_package(const std::string& area, const ManifestText& manifest) {
  // Adding the same id and version to the same area again overwrites the earlier manifest.
  const fs::path folder = root_ / area / manifest.id / manifest.version;
  write_file(folder / "manifest.toml", manifest.str());
  return folder;
}

std::string ModsFixture::add_payload(const fs::path& folder, const std::string& relative,
                                     const std::vector<uint8_t>& bytes) {
  write_bytes(folder / relative, bytes);
  return sha256_text(bytes);
}

fs::path ModsFixture::write_manifest(const std::string& text, const std::string& folder) {
  const fs::path path = base_ / folder / "manifest.toml";
  write_file(path, text);
  return path;
}

void ModsFixture::write_state(const std::string& text) { write_file(root_ / "state.toml", text); }

}  // namespace mods_test
