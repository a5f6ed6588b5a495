// Test helper: writes whole mods folders (bundled, installed, the old
// packages layout, state.toml, payload files) under a fresh temporary root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mods_test {

namespace fs = std::filesystem;

// A manifest in text form: top-level keys first, then the tables.
struct ManifestText {
  int format_version = 9;
  std::string id = "demo.pack";
  std::string version = "1.0.0";
  std::string name = "Demo";
  std::string top;                          // extra top-level keys
  std::string targets = "[[target]]\ngame_id = \"*\"\n";
  std::string tables;                       // everything after the targets

  std::string str() const;
};

// A manifest of the given id, tables and version, the rest as above.
ManifestText pkg(const std::string& id, const std::string& tables, const std::string& version = "1.0.0");
// A [[feature]] table whose name is its id and " name".
std::string feature(const std::string& id, bool on = false);

std::string sha256_text(const std::vector<uint8_t>& bytes);
void write_file(const fs::path& path, const std::string& text);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);
std::string read_file(const fs::path& path);

class ModsFixture {
 public:
  ModsFixture();
  ~ModsFixture();
  ModsFixture(const ModsFixture&) = delete;
  ModsFixture& operator=(const ModsFixture&) = delete;

  const fs::path& base() const { return base_; }
  const fs::path& root() const { return root_; }  // base/mods

  // Writes root/<area>/<id>/<version>/manifest.toml; area is "bundled",
  // "installed" or "packages". Returns the version folder.
  fs::path add_package(const std::string& area, const ManifestText& manifest);
  // Writes a payload of the given bytes inside a folder; returns its SHA-256.
  std::string add_payload(const fs::path& folder, const std::string& relative, const std::vector<uint8_t>& bytes);
  // A loose manifest outside the catalog, for the reader's tests.
  fs::path write_manifest(const std::string& text, const std::string& folder = "loose");
  void write_state(const std::string& text);

 private:
  fs::path base_;
  fs::path root_;
};

}  // namespace mods_test
