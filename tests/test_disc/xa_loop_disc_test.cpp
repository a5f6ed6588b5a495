// A program that restarts its XA read from its own data-ready callback
// (Setloc, a wait while the drive is busy, ReadS, all before the interrupt is
// acknowledged) loops the file ten times well within 3,000 frames, with the
// BIOS translated and with everything interpreted. The program counts its
// frames and reports them when it is done (about 200); the run stops at
// 1,000, where a hang shows as a missing "done".
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_command.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(XaLoopDisc, TheDataReadyCallbackRestartsTheReadTenTimes) {
  for (const char* mode : {"", "--interp"}) {
    SCOPED_TRACE(*mode ? mode : "BIOS translated");
    const std::string tty = std::string("xa_loop") + (*mode ? "_interp" : "") + ".txt";
    std::filesystem::remove(tty);
    const CommandResult r =
        run_command(std::string("env -u PSX_FORCE_INTERP '") + VARNLODE_HEADLESS_RUNNER + "' --disc '" +
                    VARNLODE_XA_LOOP_DISC + "' --frames 1000 --timeout 120 --tty " + tty + " " + mode);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string text = file_text(tty);
    EXPECT_NE(text.find("xa loop: loop 10 after 480 sectors"), std::string::npos) << text;
    const size_t done = text.find("xa loop: done, 10 loops, 480 sectors, ");
    ASSERT_NE(done, std::string::npos) << text;
    EXPECT_LT(std::stoi(text.substr(done + 38)), 3000) << text;
  }
}

}  // namespace
