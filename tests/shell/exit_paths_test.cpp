// The ways a run ends: a netplay match end names its reason as the exit
// origin and prints its end text, fast forward is switched off first, and
// every way out ends with exit code 0; main's teardown answers the session's
// result and leaves no guest exit request behind.
#include <gtest/gtest.h>

#include <string>

#include "core/run/run.h"
#include "diag/exit_origin.h"
#include "platform/platform.h"
#include "shell/exit_paths.h"
#include "shell/fast_forward.h"
#include "shell/launch_options.h"
#include "shell/presentation_switches.h"

namespace {

struct Exited {
  int code;
};

// Runs an ending with the process exit replaced; the exit code, -1 when it returned.
template <typename End>
int exit_code_of(End end) {
  shell_set_process_exit([](int code) { throw Exited{code}; });
  int code = -1;
  try {
    end();
  } catch (const Exited& exited) {
    code = exited.code;
  }
  shell_set_process_exit(std::exit);
  return code;
}

struct MatchEnd {
  const char* reason;
  const char* printed;
};

TEST(NetplayExit, NamesTheReasonPrintsItsTextAndEndsWithCodeZero) {
  const MatchEnd cases[] = {
      {"netplay_peer_disconnect", "varnlode: The match ended: the other player left or stopped responding.\n"},
      {"netplay_load_stall", "varnlode: The match ended: loading the shared save state timed out.\n"},
      {"sdl_window_close", ""},
  };
  for (const MatchEnd& c : cases) {
    shell_toggle_fast_forward();
    ASSERT_TRUE(shell_fast_forward_latched());
    testing::internal::CaptureStderr();
    EXPECT_EQ(exit_code_of([&] { shell_netplay_exit(c.reason); }), 0) << c.reason;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.reason;
    EXPECT_STREQ(psx_exit_origin(), c.reason);
    EXPECT_FALSE(shell_fast_forward_latched()) << c.reason;
    EXPECT_FALSE(shell_fast_forward_active()) << c.reason;
  }
}

TEST(EndRun, WithoutAMatchRecordsTheOriginAndPrintsNothing) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(exit_code_of([] { shell_end_run("signal_sigterm"); }), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(psx_exit_origin(), "signal_sigterm");
}

TEST(Teardown, StopsFastForwardAndClearsTheGuestExitRequest) {
  shell_launch_flags().headless = true;
  shell_toggle_fast_forward();
  shell_set_fast_forward_active(true);
  psx_guest_request_exit();
  EXPECT_EQ(shell_teardown(), -1);  // no session ran
  EXPECT_FALSE(shell_fast_forward_latched());
  EXPECT_FALSE(shell_fast_forward_active());
  EXPECT_EQ(psx_guest_exit_requested(), 0);
  shell_launch_flags().headless = false;
}

}  // namespace
