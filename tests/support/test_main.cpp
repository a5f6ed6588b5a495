// Test entry: every test process runs in a scratch folder of its own, which
// is also GoogleTest's TempDir(). CTest runs cases in parallel, and the
// program writes fixed file names (psx_crash.txt and other reports) into the
// current folder, so a shared folder would let cases overwrite each other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_scratch;
pid_t g_owner = 0;

void remove_scratch() {
  // Death-test children exit through here too; only the owner cleans up.
  if (getpid() != g_owner || g_scratch.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnlode-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("varnlode test: cannot make a scratch folder");
    return 2;
  }
  g_scratch = pattern;
  g_owner = getpid();
  setenv("TEST_TMPDIR", (pattern + "/").c_str(), 1);
  std::atexit(remove_scratch);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
