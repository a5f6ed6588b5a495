// Slots and the safe-point executor over the whole machine: file names,
// the legacy migration, refusals, failed saves and loads that leave
// everything as it was, and slot files that survive a kill at any moment.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "diag/osd_messages.h"
#include "savestate/absent_features.h"
#include "savestate/hooks/shell.h"
#include "savestate/menu_state.h"
#include "savestate/requests.h"
#include "savestate/slots.h"
#include "savestate/state_format.h"
#include "tests/savestate/state_fixture.h"

namespace state_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A path that cannot be opened gives an empty vector, the same as an empty file, so a caller that
// must tell the two apart needs its own check.
Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening the stream empties a file already there, so the result holds just these bytes. Folders
// are not created and a failed write goes unreported, so the folder has to exist first.
void put_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Names beginning with a dot are skipped, which drops "." and ".." and also hidden files such as
// the migration marker. A folder that cannot be opened gives an empty list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, so the names are sorted to let tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The hook lambdas capture nothing, so they reach their log through this global. SetUp empties it,
// and a test that checks several operations one by one must empty it between them.
std::vector<std::string> results;

class Slots : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    // The hook table is global to the process. It is copied before the first hook is replaced, so
    // that TearDown can also undo a hook that a single test sets for itself.
    saved_hooks = savestate_shell_hooks;
    results.clear();
    savestate_shell_hooks.shell_notify_savestate_result = [](int is_load, int slot, int ok) {
      results.push_back(std::string(is_load ? "load " : "save ") + std::to_string(slot) + (ok ? " ok" : " failed"));
    };
    savestate_shell_hooks.shell_notify_savestate_refused = [](int op, int slot, const char* reason) {
      results.push_back(std::string(op ? "refused load " : "refused save ") + std::to_string(slot) + ": " + reason);
    };
    root = test_own_dir() + "states";
    // Disc suffix and disabled flag outlive a test that changes them, so both go back to 0 before
    // the slot path is asked for; a suffix left at 2 would put "_disc2" into slot0.
    savestate_set_disc_suffix(0);
    savestate_set_disabled(0);
    savestate_configure(root.c_str(), kBios, kGame, "scph1001", 0);
    char path[600];
    savestate_slot_path(0, path, sizeof path);
    slot0 = path;
  }
  void TearDown() override {
    savestate_shell_hooks = saved_hooks;
    StateTest::TearDown();
  }

  // The executor at a safe point whose hint is the context's own pc.
  std::string service() {
    // GoogleTest allows one capture of standard error at a time, so a test must end its own
    // capture before it calls this.
    testing::internal::CaptureStderr();
    savestate_service(&ctx, ctx.pc);
    return testing::internal::GetCapturedStderr();
  }

  // The request only marks the save as pending; the file is written when the executor runs in
  // service(). Returns what the executor printed.
  std::string save_slot0() {
    EXPECT_EQ(savestate_request_save(0), 1);
    return service();
  }

  SavestateShellHooks saved_hooks;
  std::string root, slot0;
};

// The game is eight hex digits and the slot two decimal ones. Disc suffix 0 leaves the disc part
// out, while 2 gives "_disc2". Slots run from 0 to 11, so 12 and -1 are both refused.
TEST_F(Slots, FileNamesCarryGameDiscAndSlot) {
  char path[600];
  savestate_set_disc_suffix(2);
  ASSERT_EQ(savestate_slot_file(3, "thumb", path, sizeof path), 1);
  EXPECT_EQ(std::string(path), root + "/scph1001/state_00C0FFEE_disc2_slot03.thumb");
  savestate_set_disc_suffix(0);
  ASSERT_EQ(savestate_slot_path(11, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), root + "/scph1001/state_00C0FFEE_slot11.pst");
  EXPECT_EQ(savestate_slot_path(12, path, sizeof path), 0);
  EXPECT_EQ(savestate_slot_path(-1, path, sizeof path), 0);
  // Both trailing slashes have to go before the BIOS folder is appended: "trail//" becomes
  // "trail/openbios".
  const std::string trailing = test_own_dir() + "trail//";
  savestate_configure(trailing.c_str(), kBios, kGame, "openbios", 0);
  EXPECT_EQ(std::string(savestate_dir()), test_own_dir() + "trail/openbios");
}

// The third header word decides the folder: a state whose BIOS word equals the last argument of
// savestate_configure goes to openbios, another one to the folder named in the call, even though
// 0x11111111 is not kBios either.
TEST_F(Slots, LegacyStatesMoveOnceIntoTheirBiosFolder) {
  const std::string legacy = test_own_dir() + "legacy";
  savestate_mkdirs(legacy.c_str());
  const uint32_t builtin = 0xB105B105;
  const uint32_t words_builtin[3] = {kStateMagic, 9, builtin};
  const uint32_t words_other[3] = {kStateMagic, 9, 0x11111111};
  // Taking the array by reference keeps its length in the type, so sizeof gives all 12 bytes; a
  // plain pointer parameter would give the size of a pointer.
  auto words_file = [](const uint32_t (&words)[3]) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    return Bytes(bytes, bytes + sizeof words);
  };
  put_file(legacy + "/state_1A2B3C4D_slot00.pst", words_file(words_builtin));
  put_file(legacy + "/state_ABC_slot01.pst", words_file(words_other));
  // Four bytes end before the BIOS word, so this file cannot be assigned to a folder. It stays
  // where it is and is not counted as skipped either, hence "skipped 0" below.
  put_file(legacy + "/state_ABC_disc2_slot01.pst", Bytes(4, 1));
  testing::internal::CaptureStdout();
  savestate_configure(legacy.c_str(), kBios, kGame, "scph1001", builtin);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "varnlode: savestate BIOS isolate — migrated 2 legacy .pst (skipped 0) under " + legacy + "\n");
  EXPECT_EQ(names_in(legacy + "/openbios"), std::vector<std::string>{"state_1A2B3C4D_slot00.pst"});
  EXPECT_EQ(names_in(legacy + "/scph1001"), std::vector<std::string>{"state_ABC_slot01.pst"});
  const Bytes marker_bytes = file_bytes(legacy + "/.pst_bios_isolated");
  const std::string marker(marker_bytes.begin(), marker_bytes.end());
  EXPECT_EQ(marker, "varnlode-pst-bios-isolated-v1\nmoved=2\nskipped=0\n");
  // With the marker in place a second configure prints nothing and moves nothing, so a file that
  // turns up later stays in the old folder.
  put_file(legacy + "/state_FF_slot02.pst", Bytes(12, 0));
  testing::internal::CaptureStdout();
  savestate_configure(legacy.c_str(), kBios, kGame, "scph1001", builtin);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(access((legacy + "/state_FF_slot02.pst").c_str(), F_OK), 0);
  EXPECT_EQ(access((legacy + "/state_ABC_disc2_slot01.pst").c_str(), F_OK), 0);
}

TEST_F(Slots, RequestsAreRefusedWithTheirReasons) {
  // A slot out of range is turned down without telling the shell: the list checked at the end
  // holds only the two refusals that follow.
  EXPECT_EQ(savestate_request_save(12), 0);
  savestate_set_disabled(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_request_load(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: Save states are unavailable in this game mode\n");
  savestate_set_disabled(0);
  // This hook answers for the netplay mode. Savestates were enabled again just above, so the
  // refusal that follows can only come from here.
  savestate_shell_hooks.shell_netplay_profile_allows_savestates = [] { return 0; };
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_request_save(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: Save states are unavailable in this netplay mode\n");
  EXPECT_EQ(results, (std::vector<std::string>{
                         "refused load 0: Save states are unavailable in this game mode",
                         "refused save 1: Save states are unavailable in this netplay mode",
                     }));
}

TEST_F(Slots, TheLaterOfTwoSavesAndThenTheLoadAreCarriedOut) {
  EXPECT_EQ(savestate_request_save(1), 1);
  // One save is pending at a time, so slot 2 replaces slot 1 instead of queueing behind it. Slot 1
  // never gets a file, and the status counts one generation for the two requests.
  EXPECT_EQ(savestate_request_save(2), 1);
  EXPECT_EQ(savestate_request_pending(), 1);
  const std::string err = service();
  // The pc comes from seed 1 in the fixture: 0x80010000 + 1 * 16 = 0x80010010.
  EXPECT_NE(err.find("savestate: SAVED slot 2 @ pc=0x80010010 -> " + root + "/scph1001/state_00C0FFEE_slot02.pst"),
            std::string::npos)
      << err;
  EXPECT_EQ(savestate_slot_exists(1), 0);
  EXPECT_EQ(savestate_slot_exists(2), 1);
  EXPECT_EQ(file_bytes(root + "/scph1001/state_00C0FFEE_slot02.thumb").size(), kThumbBytes);
  EXPECT_EQ(savestate_request_pending(), 0);
  char status[160];
  savestate_status_fields(status, sizeof status);
  EXPECT_STREQ(status, "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":2");
  EXPECT_EQ(savestate_last_save_pc(), ctx.pc);
}

// Each failed load prints its line and leaves registers, memories, clock and
// devices as they were, and the shell hears of the failure.
TEST_F(Slots, FailedLoadsLeaveTheMachineAsItWas) {
  // The slot is saved with seed 2 and the loads run on a machine made busy with seed 6, so
  // anything a failed load applied would show in the fingerprint.
  make_machine_busy(2);
  save_slot0();
  const Bytes good = file_bytes(slot0);
  struct Case {
    const char* name;
    Bytes file;
    std::string line;
  };
  std::vector<Case> cases;
  {
    Parsed p = parse(good);
    std::fill(find(p, 15)->payload.begin(), find(p, 15)->payload.end(), 0xFF);
    // Encoding 0 makes the reader take the 0xFF bytes as they stand, not as a stored length
    // followed by a zlib stream.
    find(p, 15)->encoding = 0;
    cases.push_back({"refused device record", build(p), "savestate: LOAD FAILED slot 0 " + slot0 + "\n"});
  }
  {
    Bytes b = good;
    // The last section, id 20, has a payload of more than 10 bytes, so the cut falls inside it and
    // its recorded length runs past the end of the file.
    b.resize(good.size() - 10);
    cases.push_back({"truncated", b, "savestate: LOAD FAILED slot 0 " + slot0 + "\n"});
  }
  {
    Bytes b = good;
    // The magic is stored low byte first, so clearing byte 0 turns 50535842 into the 50535800 of
    // the message.
    b[0] = 0;
    cases.push_back({"magic",
                     b,
                     "boot_state: reject — magic=50535800(want 50535842)\nsavestate: LOAD FAILED slot 0 " + slot0 + "\n"});
  }
  {
    // A copy of the context carries the bad pc, so the running machine keeps its own. The file is
    // written whole under slot 5 and its bytes are later put into slot 0; only the resume address
    // is at fault.
    GuestContext at_vector = ctx;
    at_vector.pc = 0x80000080;
    char path[600];
    savestate_slot_path(5, path, sizeof path);
    savestate_write_file(&at_vector, kBios, kGame, path);
    cases.push_back({"exception vector pc", file_bytes(path),
                     "savestate: LOAD FAILED slot 0 — resume pc=0x80000080 (null/undispatchable)\n"});
  }
  make_machine_busy(6);
  const Bytes before = fingerprint();
  for (const Case& c : cases) {
    put_file(slot0, c.file);
    results.clear();
    ASSERT_EQ(savestate_request_load(0), 1) << c.name;
    const std::string err = service();
    std::string lines;
    // Splits the output into lines and leaves out the load_timing ones, whose measured times
    // differ from run to run.
    for (size_t at = 0; at < err.size();) {
      const size_t end = err.find('\n', at);
      const std::string line = err.substr(at, end - at + 1);
      if (line.rfind("savestate: load_timing", 0) != 0) lines += line;
      at = end + 1;
    }
    EXPECT_EQ(lines, c.line) << c.name;
    EXPECT_EQ(fingerprint(), before) << c.name;
    EXPECT_EQ(results, std::vector<std::string>{"load 0 failed"}) << c.name;
    EXPECT_EQ(savestate_take_load_failed(), 1) << c.name;
  }
}

// The save runs in a forked child, which inherits the whole machine. The lowered file size limit
// then ends with the child; in the test process it would also hit later tests.
TEST_F(Slots, ASaveThatCannotBeWrittenLeavesTheSlotWhole) {
  save_slot0();
  const std::string stem = slot0.substr(0, slot0.size() - 4);
  put_file(stem + ".hdres", Bytes{1, 2, 3});
  const Bytes pst = file_bytes(slot0), thumb = file_bytes(stem + ".thumb"), hdres = file_bytes(stem + ".hdres");
  make_machine_busy(4);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 2);
    // Going past the size limit raises SIGXFSZ, which kills the process by default. Ignored, it
    // lets the write fail with an error that the save code can handle.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16384, 16384};
    setrlimit(RLIMIT_FSIZE, &limit);
    savestate_request_save(0);
    savestate_service(&ctx, ctx.pc);
    // _exit leaves without running the exit handlers and stream flushes inherited from the test
    // process. Status 0 means that the save reported its failure.
    _exit(savestate_take_save_failed() ? 0 : 1);
  }
  // The parent's copy of the write end must be closed, or the read loop would never see the end of
  // the pipe. Reading comes before waitpid so that the child cannot block on a full pipe.
  close(out[1]);
  std::string err;
  char chunk[512];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) err.append(chunk, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  EXPECT_EQ(err, "savestate: SAVE FAILED slot 0 @ pc=0x80010040 -> " + slot0 + "\n");
  EXPECT_EQ(file_bytes(slot0), pst);
  EXPECT_EQ(file_bytes(stem + ".thumb"), thumb);
  EXPECT_EQ(file_bytes(stem + ".hdres"), hdres);
  // The three are the .pst, .thumb and .hdres files, so the failed save left no visible temporary
  // file behind.
  EXPECT_EQ(names_in(root + "/scph1001").size(), 3u);
}

// A child saves slot 0 over and over, each state marked with its number in
// RAM, and is killed at a random moment: the slot is always a whole state,
// never older than the one seen before, and at most one temporary file is
// left beside it.
TEST_F(Slots, AKilledSaveLeavesThePreviousOrTheNewState) {
  constexpr int kKills = 200;
  constexpr uint32_t kMark = 0x1000;
  std::mt19937 random(1234);
  // seen is the newest mark read back from the slot, and next is the first mark the following
  // child writes, always above it.
  uint32_t next = 1, seen = 0;
  // Loading into a context of its own keeps ctx as it was, since the later children save from ctx.
  GuestContext loaded;
  psx_guest_context_init(&loaded);
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    const pid_t child = fork();
    if (child == 0) {
      // The loop has no end of its own; the child stops only when it is killed. Its marks go into
      // its own copy of RAM and reach the parent through the file alone.
      for (uint32_t n = next;; ++n) {
        std::memcpy(psx_mem_ram() + kMark, &n, 4);
        savestate_write_file(&ctx, kBios, kGame, slot0.c_str());
      }
    }
    usleep(useconds_t(random() % 40000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::vector<std::string> names = names_in(root + "/scph1001");
    // The limit holds after each of the 200 kills, so leftovers of earlier kills must not pile up
    // either.
    ASSERT_LE(names.size(), 2u) << kill_number;
    // No slot file is acceptable only while no save has ever been seen complete; after that, a
    // missing file means that a state was lost.
    if (access(slot0.c_str(), F_OK) != 0) {
      ASSERT_EQ(seen, 0u) << "the slot vanished after kill " << kill_number;
      continue;
    }
    testing::internal::CaptureStderr();
    const int ok = boot_state(slot0.c_str(), kBios, kGame, &loaded);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, 1) << "kill " << kill_number;
    uint32_t mark;
    std::memcpy(&mark, psx_mem_ram() + kMark, 4);
    // With seen at 5 the child starts at mark 6. Killed before that save is in place, the slot
    // still holds 5; killed later, it holds 6 or more. A smaller mark would mean an older state
    // came back.
    ASSERT_GE(mark, seen) << kill_number;
    seen = mark;
    next = mark + 1;
  }
  // Guards against a run in which each kill came before the first finished save, where the loop
  // would pass without checking a state.
  EXPECT_GT(seen, 0u);
}

TEST_F(Slots, MenuStateClampsAndKeepsItsPicture) {
  EXPECT_EQ(savestate_menu_set_open(1, 15), 11);
  savestate_menu_set_picture_valid();
  // Opening the menu again while it is open keeps the picture valid; closing it clears the flag.
  // Slots are clamped to 0..11, so 15 becomes 11 and -3 becomes 0.
  EXPECT_EQ(savestate_menu_set_open(1, 15), 11);
  EXPECT_EQ(savestate_menu_picture_valid(), 1);
  EXPECT_EQ(savestate_menu_overlay_active(), 1);
  EXPECT_EQ(savestate_menu_set_open(0, -3), 0);
  EXPECT_EQ(savestate_menu_picture_valid(), 0);
  EXPECT_EQ(savestate_menu_overlay_active(), 0);
}

// Rollback, rewind and the on-screen layer are absent: their callers take
// the absent feature's path.
TEST_F(Slots, AbsentFeaturesAnswerAsAbsent) {
  uint32_t pc = 7;
  EXPECT_EQ(savestate_rollback_busy(), 0);
  EXPECT_EQ(savestate_rollback_take_restart(nullptr, &pc), 0);
  EXPECT_EQ(pc, 7u);
  EXPECT_EQ(savestate_rollback_replay_time(), 0u);
  EXPECT_EQ(savestate_rollback_sticky_resume_pc(), 0u);
  EXPECT_EQ(savestate_rewind_open_menu(), 0);
  EXPECT_EQ(savestate_rewind_overlay_active(), 0);
  // The outputs start out non-null and non-zero, so the null pointer and zeros checked below prove
  // that the call writes them. The toast variant has to accept null outputs.
  const uint32_t* pixels = &pc;
  int width = 5, height = 6;
  EXPECT_EQ(diag_osd_text_image(&pixels, &width, &height), 0);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(diag_osd_toast_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(diag_osd_toast_slide(), 0.0f);
  // The setter returns the new value reduced to 0 or 1, so 5 gives 1. The last call also clears
  // the flag again for later tests.
  EXPECT_EQ(savestate_set_title_blocked(5), 1);
  EXPECT_EQ(savestate_title_blocked(), 1);
  EXPECT_EQ(savestate_set_title_blocked(0), 0);
}

}  // namespace
}  // namespace state_test
