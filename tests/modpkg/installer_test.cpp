// Installing package versions from ZIP archives built here with zlib, and
// every refusal leaving no staging folder behind.
#include <gtest/gtest.h>

#include <zlib.h>

#include "modpkg/modpkg.h"
#include "tests/modpkg/mods_fixture.h"
#include "tests/modpkg/zip_test_archive.h"

using namespace VarnlodeV4;
using namespace VarnlodeV4::modpkg_test;
using namespace mods_test;

namespace {

// The id stays "zip.pack" throughout, so archives made with the same version count as the same
// package version.
std::string manifest_text(const std::string& version = "1.0.0", const std::string& tables = "",
                          const std::string& targets = "[[target]]\ngame_id = \"*\"\n") {
  ManifestText text;
  text.id = "zip.pack";
  text.version = version;
  text.targets = targets;
  text.tables = tables;
  return text.str();
}

// One mods folder with its manager for a single test. Members are built in the order they stand
// in, and manager and archive both use fixture, so it has to come first.
struct Installer {
  ModsFixture fixture;
  ModPackageManager manager{fixture.root()};
  fs::path archive = fixture.base() / "package.zip";

  // Gives an empty string for success and the error text otherwise. A refusal without text becomes
  // "(no message)", so that it cannot pass for success.
  std::string install(const std::vector<uint8_t>& bytes, std::string* id = nullptr, std::string* version = nullptr) {
    write_bytes(archive, bytes);
    std::string error;
    if (!manager.install_archive(archive, id, version, &error)) return error.empty() ? "(no message)" : error;
    return {};
  }
  std::string install(const std::vector<TestZipEntry>& entries) { return install(build_test_zip(entries).bytes); }

  // No install-* folder may remain after any install, good or refused.
  bool staging_is_clean() const {
    // A missing folder counts too, as an archive refused early never gets as far as making it.
    const fs::path staging = fixture.root() / ".staging";
    return !fs::exists(staging) || fs::is_empty(staging);
  }
};

// Method 8 is deflate, the default here; 0 stores the bytes as they are.
TestZipEntry entry(const std::string& name, const std::string& text, uint16_t method = 8) {
  return {name, bytes_of(text), method};
}

}  // namespace

TEST(InstallerTest, InstallsIntoTheInstalledCatalog) {
  Installer in;
  const std::vector<uint8_t> payload = random_bytes(5000, 7);
  // The feature is on by default, so the overlay takes effect below without any selection being
  // made.
  const std::string tables = "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                             "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"data/p.bin\"\n"
                             "sha256 = \"" + sha256_text(payload) + "\"\n";
  // Stands in for a disc digest of 64 hex digits; the target and the call to resolve must name the
  // same one.
  const std::string disc(64, 'd');
  const std::string targets = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + disc + "\"\n";
  std::string id;
  std::string version;
  // Two entries are named "a/./b" and the later one has to win, while "a/b/../c" must come out as
  // "a/c". The archive comment puts 100 bytes after the ZIP end record, so the record has to be
  // searched for.
  ASSERT_EQ(in.install(build_test_zip({entry("manifest.toml", manifest_text("1.0.0", tables, targets)),
                                       {"data/", {}, 0},
                                       {"data/p.bin", payload, 8},
                                       entry("deep/x/empty.txt", "", 0),
                                       entry("a/./b", "first", 0),
                                       entry("a/b/../c", "second"),
                                       entry("a/./b", "later")},
                                      std::string(100, 'c'))
                           .bytes,
                       &id, &version),
            "");
  EXPECT_EQ(id, "zip.pack");
  EXPECT_EQ(version, "1.0.0");
  const fs::path target = in.fixture.root() / "installed" / "zip.pack" / "1.0.0";
  EXPECT_EQ(read_file(target / "data" / "p.bin"), std::string(payload.begin(), payload.end()));
  EXPECT_TRUE(fs::is_regular_file(target / "deep" / "x" / "empty.txt"));
  EXPECT_EQ(fs::file_size(target / "deep" / "x" / "empty.txt"), 0u);
  EXPECT_EQ(read_file(target / "a" / "b"), "later");
  EXPECT_EQ(read_file(target / "a" / "c"), "second");
  EXPECT_TRUE(in.staging_is_clean());

  // The install itself has to enter the package in the catalog: nothing has been scanned yet.
  const ModPackage& package = in.manager.catalog.at("zip.pack").at("1.0.0");
  EXPECT_EQ(package.origin, 1u);
  EXPECT_EQ(package.directory, target);
  // The package works from its installed folder at once.
  const ModPlan plan = in.manager.resolve("SLUS-1", "", disc, false);
  ASSERT_EQ(plan.active, 1) << plan.messages[0];
  ASSERT_EQ(plan.overlays.size(), 1u);
  EXPECT_EQ(plan.overlays[0].data, payload);

  // This archive has fewer entries than the first, so the refusal rests on id and version, not on
  // equal bytes.
  EXPECT_EQ(in.install(build_test_zip({entry("manifest.toml", manifest_text("1.0.0", tables, targets)),
                                       {"data/p.bin", payload, 8}})
                           .bytes),
            "package version is already installed");
  EXPECT_TRUE(in.staging_is_clean());
  // A second manager knows nothing of the install above, so what it finds comes from the folder on
  // disk.
  ModPackageManager rescanned(in.fixture.root());
  ASSERT_TRUE(rescanned.scan_packages());
  EXPECT_EQ(rescanned.catalog.at("zip.pack").count("1.0.0"), 1u);
}

TEST(InstallerTest, ReplacesABundledVersionAndIgnoresStaleStaging) {
  Installer in;
  ManifestText bundled;
  bundled.id = "zip.pack";
  in.fixture.add_package("bundled", bundled);
  // Fills the catalog with the bundled version first, so that the install meets an entry with the
  // same id and version.
  ASSERT_TRUE(in.manager.scan_packages());
  EXPECT_EQ(in.manager.catalog.at("zip.pack").at("1.0.0").origin, 0u);

  const TestZip zip = build_test_zip({entry("manifest.toml", manifest_text())});
  // The leftover folder is named after the decimal CRC-32 of the whole archive. As staging must be
  // empty at the end, the install has to deal with this folder as well as its own files.
  const uint32_t crc = uint32_t(crc32(0, zip.bytes.data(), uInt(zip.bytes.size())));
  const fs::path stale = in.fixture.root() / ".staging" / ("install-" + std::to_string(crc));
  write_file(stale / "manifest.toml", "left over");
  ASSERT_EQ(in.install(zip.bytes), "");
  // Origin goes from 0 to 1: an installed package takes the place of a bundled one, where a second
  // install of the same version is refused.
  EXPECT_EQ(in.manager.catalog.at("zip.pack").at("1.0.0").origin, 1u);
  EXPECT_TRUE(in.staging_is_clean());
}

TEST(InstallerTest, RefusesBrokenArchivesWithoutTouchingTheMods) {
  Installer in;
  // One byte less than the 22 of the smallest ZIP end record.
  EXPECT_EQ(in.install(std::vector<uint8_t>(21, 0)), "not a ZIP archive");
  write_file(in.archive, "");
  // One byte over 256 MiB, reached by resizing so that the test need not hold the data.
  fs::resize_file(in.archive, 268435457);
  std::string too_large;
  // Calls the manager directly, because the install helper would write its own bytes over the
  // large file.
  EXPECT_FALSE(in.manager.install_archive(in.archive, nullptr, nullptr, &too_large));
  EXPECT_EQ(too_large, "archive is too large");
  EXPECT_EQ(in.install(build_test_zip({}).bytes), "archive root does not contain manifest.toml");
  // A manifest inside a folder does not count, and neither does a folder that bears its name, as
  // the next check shows.
  EXPECT_EQ(in.install({entry("pkg/manifest.toml", manifest_text())}), "archive root does not contain manifest.toml");
  EXPECT_EQ(in.install({{"manifest.toml/", {}, 0}}), "archive root does not contain manifest.toml");
  // The message shows a forward slash, so backslashes are turned before the path is judged.
  EXPECT_EQ(in.install({entry("manifest.toml", manifest_text()), entry("..\\evil", "x")}), "unsafe ZIP path: ../evil");
  EXPECT_EQ(in.install({entry("manifest.toml", manifest_text()), entry("C:x", "x")}), "unsafe ZIP path: C:x");
  TestZip encrypted = build_test_zip({entry("manifest.toml", manifest_text())});
  // Offset 8 of a central header holds the entry's flags, and bit 0 marks it as encrypted.
  encrypted.put_u16(encrypted.central_headers[0] + 8, 1);
  EXPECT_EQ(in.install(encrypted.bytes), "encrypted ZIP entries are not supported");
  std::string error;
  EXPECT_FALSE(in.manager.install_archive(in.fixture.base() / "none.zip", nullptr, nullptr, &error));
  EXPECT_EQ(error, "cannot open " + (in.fixture.base() / "none.zip").string());
  EXPECT_FALSE(fs::exists(in.fixture.root() / ".staging"));  // nothing was written
  EXPECT_FALSE(fs::exists(in.fixture.root() / "installed"));
}

TEST(InstallerTest, RemovesItsStagingFolderOnEveryLaterRefusal) {
  Installer in;
  const std::string manifest = manifest_text();
  // How a message is compared: in full, by its start where the rest depends on the path, or, for
  // manifest errors, by the staging path in front and a part further on.
  enum Match { kExact, kPrefix, kReaderMessage };
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    std::string expected;
    Match match = kExact;
  };
  TestZip stored = build_test_zip({entry("manifest.toml", manifest), entry("data.bin", "0123456789AB", 0)});
  // Offset 20 is the compressed size. A stored entry of 12 bytes that claims 10 there contradicts
  // its own uncompressed size.
  stored.put_u32(stored.central_headers[1] + 20, 10);
  TestZip longer = build_test_zip({entry("manifest.toml", manifest), entry("data.bin", "0123456789AB")});
  // Offset 24 is the uncompressed size, set here to one more than the 12 bytes the stream yields,
  // and below to one less.
  longer.put_u32(longer.central_headers[1] + 24, 13);
  TestZip shorter = build_test_zip({entry("manifest.toml", manifest), entry("data.bin", "0123456789AB")});
  shorter.put_u32(shorter.central_headers[1] + 24, 11);
  TestZip flipped = build_test_zip({entry("manifest.toml", manifest), entry("data.bin", "0123456789AB", 0)});
  // Skips the 30 fixed bytes of the local header and the 8 of the name to reach the fourth data
  // byte, turning '3' into '#'. The sizes still agree, so the checksum has to catch it.
  flipped.bytes[flipped.local_headers[1] + 30 + 8 + 3] ^= 0x10;
  const std::vector<Case> cases = {
      {"stored size", stored.bytes, "stored ZIP entry has inconsistent size"},
      {"inflate longer", longer.bytes, "cannot inflate ZIP entry: data.bin"},
      {"inflate shorter", shorter.bytes, "cannot inflate ZIP entry: data.bin"},
      {"checksum", flipped.bytes, "ZIP entry checksum failed: data.bin"},
      {"parent is a file", build_test_zip({entry("manifest.toml", manifest), entry("x", "1"), entry("x/y", "2")}).bytes,
       "cannot create archive parent directory: ", kPrefix},
      {"directory over a file", build_test_zip({entry("manifest.toml", manifest), entry("d", "1"), {"d/", {}, 0}}).bytes,
       "cannot create archive directory: ", kPrefix},
      {"bad manifest", build_test_zip({entry("manifest.toml", "format_version = 1\n")}).bytes, ": ", kReaderMessage},
      {"unsafe version", build_test_zip({entry("manifest.toml", manifest_text("1.0.0-../../../../x"))}).bytes,
       ": invalid semantic version", kReaderMessage},
  };
  // The cases share one manager and one mods folder, so each refusal must also leave them fit for
  // the next.
  for (const Case& c : cases) {
    const std::string error = in.install(c.archive);
    if (c.match == kExact) {
      EXPECT_EQ(error, c.expected) << c.what;
    } else if (c.match == kPrefix) {
      // Searching backwards from position 0 can match at the start alone, which makes this a test
      // for a prefix.
      EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.what << ": " << error;
    } else {  // the manifest reader's text names the manifest inside the staging folder
      const std::string manifest_path = (in.fixture.root() / ".staging").string();
      EXPECT_EQ(error.rfind(manifest_path, 0), 0u) << c.what << ": " << error;
      EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
    EXPECT_TRUE(in.staging_is_clean()) << c.what;
  }
  // No refusal above got as far as making the folder for installed packages.
  EXPECT_FALSE(fs::exists(in.fixture.root() / "installed"));
  EXPECT_FALSE(fs::exists(in.fixture.base() / "x"));

  // The id folder cannot be made: a plain file stands in its place.
  write_file(in.fixture.root() / "installed" / "zip.pack", "file");
  // The archive itself is good, so the failure comes late, with files already unpacked, and they
  // still have to go.
  EXPECT_EQ(in.install({entry("manifest.toml", manifest)}).rfind("cannot create package directory: ", 0), 0u);
  EXPECT_TRUE(in.staging_is_clean());

  // Needs a mods folder of its own, because a plain file here takes the place of the staging root
  // and no install can get past it.
  Installer blocked;
  write_file(blocked.fixture.root() / ".staging", "file");
  EXPECT_EQ(blocked.install({entry("manifest.toml", manifest)}).rfind("cannot create install staging root: ", 0), 0u);
}
