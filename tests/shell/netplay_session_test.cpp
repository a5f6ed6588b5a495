/*
 * Checks that the netplay session calls answer as if offline, and that failures and match endings
 * become readable messages. For a failed start, the code and the stage choose the sentence, the
 * listen address supplies host and port, and the class of the socket error chooses the advice. The
 * text functions write into a caller's buffer, so the tests also cover cut-off, zero-sized and
 * null outputs. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devices/sio/pads.h"
#include "shell/netplay_session.h"
#include "shell/netplay_texts.h"

namespace {

// Every question answers as offline: the program behaves as if no one plays online.
TEST(NetplaySession, AnswersAsOffline) {
  NetplaySessionSettings settings;
  // The -1 is the code that the failure text below explains as a build without netplay.
  EXPECT_EQ(shell_netplay_start(settings), -1);
  EXPECT_EQ(shell_netplay_active(), 0);
  EXPECT_EQ(shell_netplay_resimulating(), 0);
  EXPECT_EQ(shell_netplay_is_host(), 0);
  EXPECT_EQ(shell_netplay_save_slot(3), 0);
  EXPECT_EQ(shell_netplay_load_slot(3), 0);
  // The settings must be readable even offline, so callers get an object marked as not received,
  // not a null pointer.
  ASSERT_NE(shell_netplay_host_settings(), nullptr);
  EXPECT_EQ(shell_netplay_host_settings()->received, 0);
  EXPECT_STREQ(shell_netplay_transport_name(), "none");
  EXPECT_EQ(shell_netplay_sim_tick(), 0u);
  EXPECT_EQ(shell_netplay_input_player(), 0);
  EXPECT_EQ(shell_netplay_local_seat(), -1);
  EXPECT_EQ(shell_netplay_local_view(), -1);
  EXPECT_EQ(shell_netplay_link_up(), 0);
  EXPECT_EQ(shell_netplay_input_due(), 0);
  EXPECT_EQ(shell_netplay_skip_mod_pad(), 0);
  // Answers 1 among many zeros: with nobody to wait for, a tick must be let through.
  EXPECT_EQ(shell_netplay_tick_admitted(), 1);
  EXPECT_EQ(shell_netplay_state_barrier(), 0);
  EXPECT_EQ(shell_netplay_load_failed(), 0);
  EXPECT_EQ(shell_netplay_peer_lost(), 0);
  EXPECT_EQ(shell_netplay_input_desync(), 0);
  EXPECT_EQ(shell_netplay_frames_behind(), 0);
  EXPECT_EQ(shell_netplay_pass_blocked(), 0);
  EXPECT_EQ(shell_netplay_cdrom_trace_enabled(), 0);
  EXPECT_EQ(shell_netplay_present_hook(), 0);
  EXPECT_EQ(shell_netplay_rollback_enabled(), 0);
  EXPECT_EQ(shell_netplay_resolved_through(), 0u);
  EXPECT_EQ(shell_netplay_link_tick(), 1500);
  EXPECT_EQ(shell_netplay_finish(), -1);
}

TEST(NetplaySession, StatusTextsAreOffAndFitTheBuffer) {
  char text[8];
  // Leaves the buffer without a terminator, so the comparison passes only if the call writes its
  // own.
  std::memset(text, 'x', sizeof text);
  // Starts at 9 so that the expected 0 proves the output was written.
  int32_t max_players = 9;
  int32_t players = 9;
  shell_netplay_architecture(text, sizeof text, &max_players, &players);
  EXPECT_STREQ(text, "off");
  EXPECT_EQ(max_players, 0);
  EXPECT_EQ(players, 0);
  uint32_t tick = 9;
  int32_t lead = 9;
  std::memset(text, 'x', sizeof text);
  // A size of 3 leaves room for two characters and the terminator, so "off" is cut to "of".
  shell_netplay_stall_info(text, 3, &tick, &lead);
  EXPECT_STREQ(text, "of");
  EXPECT_EQ(tick, 0u);
  EXPECT_EQ(lead, 0);
  shell_netplay_link_status(text, sizeof text);
  EXPECT_STREQ(text, "off");
  // Null outputs are allowed.
  shell_netplay_architecture(nullptr, 0, nullptr, nullptr);
  shell_netplay_stall_info(nullptr, 0, nullptr, nullptr);
  // A size of 0 must be accepted even with a valid pointer; there is no room for a terminator
  // then.
  shell_netplay_link_status(text, 0);
}

// Copies the message into a string before the local buffer goes away. Its 256 bytes must hold the
// longest expected text, or the comparison would see a cut one.
std::string failure_text(int code, int with_library, const char* bind, const char* peer, int stage, int error,
                         const char* system_text) {
  char out[256];
  shell_netplay_start_failure_text(code, with_library, bind, peer, stage, error, system_text, out, sizeof out);
  return out;
}

TEST(NetplayTexts, StartFailureTexts) {
  struct Case {
    int code;
    int with_library;
    const char* bind;
    const char* peer;
    int stage;
    int error;
    const char* system_text;
    const char* expected;
  };
  // Within code -3 the stage decides: 1 is opening the port, 2 reading the listen address, 3
  // creating the socket, 4 the other player's address, and 9 falls back to a general sentence. At
  // stage 1, a known error class gives advice, while error 5 has no class and quotes the system
  // text. That text is dropped if it is not plain ASCII. An empty host, as in ":7777", is shown as
  // 0.0.0.0.
  const Case cases[] = {
      {-1, 0, "0.0.0.0:7777", "", -1, 0, "", "This build has no netplay: it was built without the netplay library."},
      {-3, 1, "192.0.2.10:7777", "", 1, 10048, nullptr,
       "Netplay could not open UDP port 7777 on 192.0.2.10 (system error 10048). Another program or the operating "
       "system holds that port. Choose another port and start again."},
      {-3, 1, ":7777", "", 1, 98, nullptr,
       "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or the operating system "
       "holds that port. Choose another port and start again."},
      {-3, 1, "0.0.0.0:80", "", 1, 13, nullptr,
       "Netplay could not open UDP port 80 on 0.0.0.0 (system error 13). The operating system does not allow this "
       "port. Choose another port and start again."},
      {-3, 1, "198.51.100.4:7777", "", 1, 99, nullptr,
       "Netplay could not listen on 198.51.100.4 (system error 99). That address is not one of this computer's "
       "addresses. Check the listen address and start again."},
      {-3, 1, "0.0.0.0:7777", "", 1, 5, "Input/output error",
       "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 5: Input/output error)."},
      {-3, 1, "0.0.0.0:7777", "", 1, 5, "Entr\xC3\xA9" "e",
       "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 5)."},
      {-3, 1, "garbage", "", 2, 0, nullptr,
       "Netplay could not start: \"garbage\" is not an address and a port to listen on."},
      {-3, 1, "0.0.0.0:7777", "", 3, 24, "Too many open files",
       "Netplay could not open a network socket (system error 24: Too many open files)."},
      {-3, 1, "0.0.0.0:7777", "nowhere", 4, 0, nullptr,
       "Netplay could not start: the other player's address \"nowhere\" could not be used."},
      {-3, 1, "0.0.0.0:7777", "", 9, 0, nullptr, "Netplay could not start its connection on 0.0.0.0:7777."},
      {-4, 1, "0.0.0.0:7777", "", 0, 0, nullptr, "Netplay could not start the online connection."},
      {-7, 1, "0.0.0.0:7777", "", 0, 0, nullptr, "Netplay could not start (code -7)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(c.code, c.with_library, c.bind, c.peer, c.stage, c.error, c.system_text), c.expected)
        << c.code << " stage " << c.stage << " error " << c.error;
  }
}

TEST(NetplayTexts, BindSplitEdges) {
  // The last colon past the first 64 characters leaves host and port empty.
  const std::string long_host = std::string(64, 'h') + ":7777";
  // The 64 letters fill positions 0 to 63, which puts the colon at position 64, beyond the part
  // searched. Host and port stay empty, hence the double spaces in the message.
  EXPECT_EQ(failure_text(-3, 1, long_host.c_str(), nullptr, 1, 98, nullptr),
            "Netplay could not open UDP port  on  (system error 98). Another program or the operating system holds "
            "that port. Choose another port and start again.");
  // A system text of 81 characters is not quoted.
  const std::string wordy(81, 'w');
  // The overlong text is left out whole, not shortened. Null addresses are fine here, as this
  // stage does not print them.
  EXPECT_EQ(failure_text(-3, 1, nullptr, nullptr, 3, 7, wordy.c_str()),
            "Netplay could not open a network socket (system error 7).");
  char out[16] = "untouched";
  // With size 0 not even a terminator may be written.
  shell_netplay_start_failure_text(-4, 1, "", "", 0, 0, nullptr, out, 0);
  EXPECT_STREQ(out, "untouched");
  // 16 bytes hold 15 characters and the terminator, so the message stops at "Netplay could n".
  shell_netplay_start_failure_text(-4, 1, "", "", 0, 0, nullptr, out, sizeof out);
  EXPECT_STREQ(out, "Netplay could n");
}

TEST(NetplayTexts, SocketErrorClasses) {
  // The same condition has a different number on each platform: address in use is 48 on macOS, 98
  // on Linux and 10048 on Windows. The next two lines do the same for access denied and address
  // not available.
  for (int error : {48, 98, 10048}) EXPECT_EQ(shell_netplay_socket_error_class(error), 1) << error;
  for (int error : {13, 10013}) EXPECT_EQ(shell_netplay_socket_error_class(error), 2) << error;
  for (int error : {49, 99, 10049}) EXPECT_EQ(shell_netplay_socket_error_class(error), 3) << error;
  // Class 0 covers the rest, including 0 itself and errors from connecting, and brings no advice.
  for (int error : {0, 5, 111, 10060}) EXPECT_EQ(shell_netplay_socket_error_class(error), 0) << error;
}

TEST(NetplayTexts, EndOfMatchTexts) {
  EXPECT_STREQ(shell_netplay_end_reason_text("netplay_peer_disconnect"),
               "The match ended: the other player left or stopped responding.");
  EXPECT_STREQ(shell_netplay_end_reason_text("netplay_admit_stall"),
               "The match ended: the players' games stopped running in step.");
  EXPECT_STREQ(shell_netplay_end_reason_text("netplay_boot_mismatch"),
               "The match ended: the players' consoles started differently (different BIOS image or boot settings).");
  // Endings without a message give null, not an empty string, so a caller must test the result
  // before printing it.
  for (const char* none : {"netplay_escape", "sdl_window_close", "netplay_barrier_escape", ""}) {
    EXPECT_EQ(shell_netplay_end_reason_text(none), nullptr) << none;
  }
  EXPECT_EQ(shell_netplay_end_reason_text(nullptr), nullptr);
}

TEST(NetplayTexts, StartFailureLine) {
  NetplaySessionSettings settings;
  settings.slot = 1;
  settings.peer = "203.0.113.5:7777";
  testing::internal::CaptureStderr();
  shell_netplay_report_start_failure(-1, settings);
  // The line joins the code, the same sentence the text function gives for -1, and the settings in
  // use. The three escaped bytes are a dash in UTF-8.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "varnlode: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built without the "
            "netplay library. (slot=1 bind=0.0.0.0:7777 peer=203.0.113.5:7777)\n");
}

}  // namespace
