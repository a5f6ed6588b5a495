// The case-forgiving file lookup on real files in a scratch folder.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_lookup.h"
#include "tests/platform/scratch.h"

namespace {

namespace fs = std::filesystem;

class FileLookup : public testing::Test {
 protected:
  // Creates the missing parent folders and a one-byte file. The stream is a temporary, so the file
  // is closed before the path is returned.
  fs::path touch(const fs::path& relative) {
    const fs::path path = dir_.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "x";
    return path;
  }
  // Each test gets its own fixture object, so no test sees files left by another.
  ScratchDir dir_;
};

TEST_F(FileLookup, NocaseFindsCaseAndPrefixVariants) {
  touch("bios/OpenBIOS.BIN");
  touch("bios/scph1001.bin");
  touch("SCPH-5501.BIN");
  EXPECT_EQ(shell_find_file_nocase(dir_.path() / "bios" / "openbios.bin"), dir_.path() / "bios" / "OpenBIOS.BIN");
  // No folder given: the "bios" subfolder is searched too.
  EXPECT_EQ(shell_find_file_nocase(dir_.path() / "SCPH1001.BIN"), dir_.path() / "bios" / "scph1001.bin");
  // The request lacks the SCPH- prefix altogether and still matches, because prefix and case are
  // both left out of the comparison.
  EXPECT_EQ(shell_find_file_nocase(dir_.path() / "5501.bin"), dir_.path() / "SCPH-5501.BIN");
}

TEST_F(FileLookup, NocaseNeverReturnsOtherKindsOrExtensions) {
  touch("bios/OpenBIOS.BIN.txt");
  // A folder can carry the wanted name too; it must not be returned as a file.
  fs::create_directories(dir_.path() / "bios" / "sub" / "OpenBIOS.BIN");
  touch("SCPH-1001.BIN");
  const fs::path request = dir_.path() / "bios" / "openbios.bin";
  // A failed lookup returns the request unchanged, so a caller can't take the result alone as
  // proof that the file exists.
  EXPECT_EQ(shell_find_file_nocase(request), request);
  // SCPH-1001.BIN has the key 1001.BIN, not SCPH1001.BIN.
  EXPECT_EQ(shell_find_file_nocase(dir_.path() / "SCPH1001.BIN"), dir_.path() / "SCPH1001.BIN");
  EXPECT_EQ(shell_find_file_nocase(fs::path()), fs::path());
}

TEST_F(FileLookup, NocaseKeepsAnExistingFile) {
  const fs::path file = touch("x.dat");
  EXPECT_EQ(shell_find_file_nocase(file), file);
}

TEST_F(FileLookup, ExistenceCoversFilesAndFoldersWithoutThrowing) {
  // touch creates the folder "a" as well, which the next check relies on.
  EXPECT_TRUE(shell_path_exists(touch("a/file")));
  EXPECT_TRUE(shell_path_exists(dir_.path() / "a"));
  EXPECT_FALSE(shell_path_exists(dir_.path() / "missing"));
  EXPECT_FALSE(shell_path_exists(fs::path()));
}

}  // namespace
