// The compile pipeline with a stand-in compiler program: output lines, the
// judgement of a run, backoff and the degraded warning on an injected clock,
// the command's limits, the child's arguments and environment, the futile
// launch, publication paths and shutdown.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "overlay/overlay.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Milliseconds, moved only by the tests. Real sleeping therefore never ends a backoff, and retry
// times can be compared exactly.
std::atomic<uint64_t> fake_now{1'000'000};
// Nothing resets this between tests, and two of them expect exactly 3 at their end, so each test
// needs a process of its own.
std::atomic<int32_t> registered_candidates{0};
std::atomic<int32_t> loads{0};

uint64_t now_ms() { return fake_now.load(); }
OverlayPublication* load_token(const char* path) {
  ++loads;
  // No library is opened: any existing file loads as the made-up pointer 1, which must never be
  // dereferenced, and a file that is gone gives null like a failed load.
  return fs::exists(path) ? reinterpret_cast<OverlayPublication*>(uintptr_t(1)) : nullptr;
}
// Returns the new total, so the result is positive for each registration.
int32_t register_token(OverlayPublication*) { return ++registered_candidates; }
void discard_token(OverlayPublication*) {}
void rescan() {}
int32_t registered() { return registered_candidates.load(); }

OverlayAutocompileOps test_ops() { return {load_token, register_token, discard_token, rescan, registered, now_ms}; }

std::string own_dir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // The process id and test name keep tests that run at the same time out of each other's files.
  const fs::path dir = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_" + info->name());
  fs::create_directories(dir);
  // Links in the temporary path are resolved, because tests compare these paths with resolved
  // ones. The folder has to exist by then, or canonical throws.
  return fs::canonical(dir).string();
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the pipeline with the stand-in and these arguments.
void start_standin(const std::vector<std::string>& args, const std::string& cache = "", const std::string& captures = "") {
  OverlayAutocompileSetup setup;
  setup.argv = {STANDIN_COMPILER};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.cache_dir = cache;
  setup.captures = captures;
  setup.ops = test_ops();
  // The start-up lines are captured only to keep them out of the test log.
  testing::internal::CaptureStdout();
  // A failed assertion leaves just this helper; the calling test goes on to its next statement.
  ASSERT_EQ(overlay_autocompile_start(setup), 1);
  testing::internal::GetCapturedStdout();
}

// Polls like the frame step until the run is judged.
void finish_run() {
  // The limit is on the real clock, since the injected one stands still while the child runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (overlay_autocompile_busy() && std::chrono::steady_clock::now() < deadline) {
    // A run is taken in and judged by polling, so waiting without this call would not end it.
    overlay_autocompile_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(overlay_autocompile_busy(), 0) << "the run never ended";
}

bool process_gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Signal 0 delivers nothing and only asks whether the process can be found.
    if (kill(pid, 0) != 0) return true;
    // A zombie waiting for its reaper counts as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // last ')' is the one that ends it. In "123 (a b) Z 1" it is at index 8 and the state letter
    // at 10.
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The nice value in /proc/<pid>/stat (field 19).
int nice_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The text now begins at field 3, just past the name. The process must still be there: with no
  // line to read, substr throws.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  // The reading happens in the condition: 17 words, fields 3 to 19, each replacing the one before,
  // so the nice value is left in field.
  for (int i = 3; i <= 19 && fields >> field; ++i) {
  }
  return std::stoi(field);
}

pid_t wait_for_pid(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    pid_t pid = 0;
    // The file may not exist yet or may still be empty, so it is opened anew in each round until
    // it holds a positive number.
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // 0 means none was written in time. Callers must check for it, since kill takes 0 as the
  // caller's whole process group.
  return 0;
}

// Keeps what the parser reports, in order of arrival, with each result as ok, failed, skipped. The
// parser works through a reference to it, so it is declared first and outlives the parser.
struct Recorder : OverlayCompileLineParser::Sink {
  std::vector<std::string> paths;
  std::vector<std::array<uint32_t, 3>> results;
  int malformed_lines = 0;
  void result(uint32_t ok, uint32_t failed, uint32_t skipped) override { results.push_back({ok, failed, skipped}); }
  void published(const std::string& path) override { paths.push_back(path); }
  void malformed() override { ++malformed_lines; }
};

TEST(OverlayCompileLines, ResultLines) {
  struct Case {
    const char* line;
    bool valid;
    uint32_t ok, failed, skipped;
  };
  // The three counts are required. Further words must be key=number with a non-empty key and
  // digits only, so "12ms", "=5" and "trailing" each spoil the whole line. Blanks may repeat
  // between words or trail, together with a carriage return, but none may come before the keyword.
  const Case cases[] = {
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", true, 3, 0, 1},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=250", true, 3, 0, 1},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1\t \r", true, 3, 0, 1},
      {"PSX_SHARD_RESULT ok=3  failed=2 skipped=1", true, 3, 2, 1},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=abc", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=12ms", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 =5", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 trailing", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=3 failed=0", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=x failed=0 skipped=1", false, 0, 0, 0},
      {" PSX_SHARD_RESULT ok=3 failed=0 skipped=1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t ok = 0, failed = 0, skipped = 0;
    EXPECT_EQ(overlay_compile_parse_result(c.line, std::strlen(c.line), &ok, &failed, &skipped), c.valid ? 1 : 0)
        << c.line;
    // The counts are compared only for accepted lines; what a refused line leaves in them is not
    // part of the contract tested here.
    if (c.valid) {
      EXPECT_EQ((std::array<uint32_t, 3>{ok, failed, skipped}), (std::array<uint32_t, 3>{c.ok, c.failed, c.skipped}))
          << c.line;
    }
  }
}

TEST(OverlayCompileLines, LineAndPathLimits) {
  const std::string prefix = "PSX_SHARD_PUBLISHED ";
  // 767 characters with the slash. Behind the prefix of 20 the line has 787, far below the line
  // limit, so the path768 row can fail only on the limit for paths.
  const std::string path767 = "/" + std::string(766, 'p');
  const std::string path768 = "/" + std::string(767, 'p');
  const std::string result = "PSX_SHARD_RESULT ok=1 failed=0 skipped=0";
  struct Case {
    std::string text;
    size_t paths, results;
    int malformed;
  };
  // An announcement without a path is dropped silently, neither published nor malformed, and so is
  // ordinary compiler output.
  const Case cases[] = {
      {prefix + path767 + "\n", 1, 0, 0},
      {prefix + path768 + "\n", 0, 0, 1},
      {prefix + "\n", 0, 0, 0},
      // 1023 characters before the line feed are read; 1024 are malformed.
      {result + std::string(1023 - result.size(), ' ') + "\n", 0, 1, 0},
      {result + std::string(1024 - result.size(), ' ') + "\n", 0, 0, 1},
      {"compiler chatter\r\n" + result + "\r\n", 0, 1, 0},
      {result, 0, 0, 1},  // never finished
  };
  for (const Case& c : cases) {
    Recorder r;
    OverlayCompileLineParser parser(r);
    // Fed in small pieces, as pipe reads come.
    for (size_t at = 0; at < c.text.size(); at += 7) parser.feed(c.text.data() + at, std::min<size_t>(7, c.text.size() - at));
    // Only a line feed completes a line, so the text still held here is reported as malformed, as
    // in the last row.
    parser.finish();
    EXPECT_EQ(r.paths.size(), c.paths) << c.text.size();
    EXPECT_EQ(r.results.size(), c.results) << c.text.size();
    EXPECT_EQ(r.malformed_lines, c.malformed) << c.text.size();
  }
  Recorder r;
  OverlayCompileLineParser parser(r);
  const std::string line = prefix + path767 + "\n";
  // The same line again in a single piece: the path must come out whole, without prefix or line
  // feed.
  parser.feed(line.data(), line.size());
  ASSERT_EQ(r.paths.size(), 1u);
  EXPECT_EQ(r.paths[0], path767);
}

TEST(OverlayAutocompile, BackoffDoublesToFiveMinutesAndWarnsOnceAtTheThird) {
  start_standin({});
  // The delay is 2^(n-1) seconds for the nth failure in a row: the ninth gives 256, and the tenth
  // would give 512 but is held at 300. The eleventh shows that it stays there.
  const uint64_t expected_s[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  std::string warnings;
  for (uint32_t failure = 1; failure <= 11; ++failure) {
    testing::internal::CaptureStdout();
    overlay_autocompile_note_failure();
    // Collected over all rounds, so the count below also catches a warning repeated after the
    // third failure.
    warnings += testing::internal::GetCapturedStdout();
    const OverlayAutocompilePipelineCounters c = overlay_autocompile_pipeline_counters();
    EXPECT_EQ(c.consecutive_fails, failure);
    // Exact, because the injected clock does not move between the failure and this line.
    EXPECT_EQ(c.retry_not_before_ms - now_ms(), expected_s[failure - 1] * 1000) << failure;
    EXPECT_EQ(overlay_autocompile_degraded_reason() != nullptr, failure >= 3) << failure;
    if (failure == 3) {
      EXPECT_NE(warnings.find("varnlode: WARNING: overlay autocompile has failed 3 consecutive runs"), std::string::npos);
      EXPECT_NE(warnings.find("    (no output captured)\n"), std::string::npos);
    }
  }
  size_t count = 0;
  // Stepping on by one after each hit keeps find from returning the same place forever.
  for (size_t at = 0; (at = warnings.find("varnlode: WARNING", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 1u);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(std::string(overlay_autocompile_degraded_reason()).rfind("overlay autocompile failed 3 consecutive runs", 0), 0u);
  // The retry time holds launches back until it has passed.
  EXPECT_EQ(overlay_autocompile_launch(), 0);
  // A launch held back by the retry time is not counted as a run.
  EXPECT_EQ(overlay_autocompile_pipeline_counters().runs, 0u);
  char status[8192];
  ASSERT_GT(overlay_autocompile_status_json(status, sizeof status), 0);
  EXPECT_NE(std::string(status).find("\"degraded\":1,"), std::string::npos);
  EXPECT_NE(std::string(status).find("\"retry_ms\":300000,"), std::string::npos);
}

TEST(OverlayAutocompile, CommandOfAtMost8191Characters) {
  // The order matters: the accepted command comes first, so the refused one must also undo the
  // configuration that is already in place.
  for (size_t length : {size_t(8191), size_t(8192)}) {
    OverlayAutocompileSetup setup;
    const std::string program = STANDIN_COMPILER;
    // The 11 characters are the two quotes around the program and the nine of " --print ", which
    // makes the command exactly length characters long.
    setup.command = "\"" + program + "\" --print " + std::string(length - program.size() - 11, 'x');
    ASSERT_EQ(setup.command.size(), length);
    setup.ops = test_ops();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int32_t configured = overlay_autocompile_start(setup);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(configured, length == 8191 ? 1 : 0);
    EXPECT_EQ(overlay_autocompile_configured(), length == 8191 ? 1 : 0);
    // Compared in both rounds, so the message must also be absent at 8191.
    EXPECT_EQ(err.find("varnlode: overlay autocompile command is 8192 chars, over the 8191-char limit; autocompile "
                       "DISABLED.") != std::string::npos,
              length == 8192);
  }
  // Refused: every launch returns 0.
  EXPECT_EQ(overlay_autocompile_launch(), 0);
}

TEST(OverlayAutocompile, QuotedProgramPathWithSpacesIsTheProgram) {
  const fs::path folder = fs::path(own_dir()) / "my tools";
  fs::create_directories(folder);
  const fs::path program = folder / "compile driver";
  // copy_file throws when the target exists, so the folder has to be a new one.
  fs::copy_file(STANDIN_COMPILER, program);
  const fs::path args = folder / "args.txt";
  OverlayAutocompileSetup setup;
  setup.command = "\"" + program.string() + "\" --args \"" + args.string() +
                  "\" --print \"PSX_SHARD_RESULT ok=0 failed=0 skipped=0\"";
  setup.ops = test_ops();
  testing::internal::CaptureStdout();
  ASSERT_EQ(overlay_autocompile_start(setup), 1);
  // Equality, not a search: a warning about the program or anything else printed would fail here.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "varnlode: overlay autocompile interpreter: " + program.string() + "\n");
  EXPECT_EQ(overlay_autocompile_degraded_reason(), nullptr);
  ASSERT_EQ(overlay_autocompile_launch(), 1);
  finish_run();
  // The recorded list begins with the program's own path. Seeing it whole on one line shows that
  // the blanks in folder and file name did not split it.
  EXPECT_EQ(read_text(args), program.string() + "\n--args\n" + args.string() +
                                 "\n--print\nPSX_SHARD_RESULT ok=0 failed=0 skipped=0\n");
  EXPECT_EQ(overlay_autocompile_pipeline_counters().consecutive_fails, 0u);
}

TEST(OverlayAutocompile, ConfiguredCommandSplitsAtSpacesAndQuotesGroup) {
  // Blanks and tabs both separate words, and the quotes themselves are removed.
  EXPECT_EQ(overlay_command_split("\"/opt/my tools/run\" --a \"x y\" b\t c"),
            (std::vector<std::string>{"/opt/my tools/run", "--a", "x y", "b", "c"}));
  // A quote in the middle of a word does not start a new one: a, "b c" and d join to "ab cd".
  EXPECT_EQ(overlay_command_split("a\"b c\"d  "), (std::vector<std::string>{"ab cd"}));
  // An empty pair of quotes still makes an argument, unlike a run of blanks.
  EXPECT_EQ(overlay_command_split("x \"\""), (std::vector<std::string>{"x", ""}));
  EXPECT_TRUE(overlay_command_split("   ").empty());
}

TEST(OverlayAutocompile, DefaultCommandPassesEachPathAsOneArgument) {
  const std::string dir = own_dir();
  OverlayToolchain t;
  t.folder = dir + "/overlay_toolchain";
  t.program_dir = dir;
  // Holds quotes, blanks and the text of an option. If the command were ever joined and split
  // again, "--out-dir" would turn up as a word of its own.
  t.captures = dir + "/my \"captures\" --out-dir /etc.json";
  t.game_toml = "games/it's \"here\".toml";
  t.compiler_path = "/usr/bin/g++";
  // Adds the single word --cps between the cache folder and --compiler.
  t.cps = true;
  const std::vector<std::string> argv = overlay_autocompile_build_command(t, "gcc");
  EXPECT_EQ(argv, (std::vector<std::string>{t.folder + "/overlay_compile", "--captures", t.captures, "--game-toml",
                                            t.game_toml, "--recompiler", t.folder + "/varnlode-game",
                                            "--runtime-include", t.folder + "/include", "--project-root", t.folder,
                                            "--out-dir", dir + "/cache", "--cps", "--compiler", "gcc", "--gcc",
                                            "/usr/bin/g++"}));
  // With no game file named, the command falls back to "game.toml", found at index 4 after the
  // driver, --captures with its value, and --game-toml.
  t.game_toml.clear();
  t.cps = false;
  const std::vector<std::string> tcc = overlay_autocompile_build_command(t, "tcc");
  EXPECT_EQ(tcc[4], "game.toml");
  // The tcc tier takes the compiler inside the toolchain folder and passes over compiler_path,
  // which is still set.
  EXPECT_EQ(std::vector<std::string>(tcc.end() - 4, tcc.end()),
            (std::vector<std::string>{"--compiler", "tcc", "--tcc", t.folder + "/tcc/tcc"}));

  // The child receives exactly those words, and its own environment.
  const fs::path args = fs::path(dir) / "args.txt";
  const fs::path env = fs::path(dir) / "env.txt";
  // Here the awkward paths go through a real launch, both as arguments and, by way of the cache
  // and captures settings, as environment values.
  start_standin({"--args", args.string(), "--env", env.string(), "--print", "PSX_SHARD_RESULT ok=0 failed=0 skipped=0",
                 "--", t.captures, t.game_toml},
                dir + "/cache \"q\"", t.captures);
  ASSERT_EQ(overlay_autocompile_launch(), 1);
  finish_run();
  const std::string seen = read_text(args);
  // The line feeds on both sides make this match a whole argument and not a part of one.
  EXPECT_NE(seen.find("\n" + t.captures + "\n"), std::string::npos) << seen;
  EXPECT_EQ(read_text(env), "PSX_OVERLAY_CACHE_DIR=" + dir + "/cache \"q\"\nPSX_OVERLAY_CAPTURES=" + t.captures +
                                "\nPSX_OVERLAY_LIVE_AUTOCOMPILE=1\nPSX_OVERLAY_FLAVOR=2\nPSX_OVERLAY_ARCH_ABI=linux-x64\n");
  // The program's own environment is left alone.
  EXPECT_EQ(platform_env_text("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
  EXPECT_EQ(overlay_autocompile_pipeline_counters().consecutive_fails, 0u);
}

TEST(OverlayAutocompile, RunIsJudgedByExitResultAndPublications) {
  const std::string dir = own_dir();
  std::vector<std::string> shards;
  // One byte is enough, as load_token only asks whether the file exists.
  for (int i = 0; i < 3; ++i) {
    shards.push_back(dir + "/0001F00" + std::to_string(i) + "_12AB34CD.so");
    std::ofstream(shards.back()) << "x";
  }
  struct Case {
    std::vector<std::string> args;
    bool failed;
  };
  // Each failing row has one cause of its own: a malformed result line, an exit code of 3 despite
  // a good line, a count of failed shards, and a published file that does not exist. The last row
  // has nothing wrong and must clear the count.
  const Case cases[] = {
      {{"--print", "PSX_SHARD_PUBLISHED " + shards[0], "--print", "PSX_SHARD_PUBLISHED " + shards[1], "--print",
        "PSX_SHARD_PUBLISHED " + shards[2], "--print", "PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=42"},
       false},
      {{"--print", "PSX_SHARD_RESULT ok=3 failed=0 skipped=1 elapsed_ms=fast"}, true},
      {{"--print", "PSX_SHARD_RESULT ok=0 failed=0 skipped=0", "--exit", "3"}, true},
      {{"--print", "PSX_SHARD_RESULT ok=2 failed=1 skipped=0"}, true},
      {{"--print", "PSX_SHARD_PUBLISHED " + dir + "/gone.so", "--print", "PSX_SHARD_RESULT ok=1 failed=0 skipped=0"},
       true},
      {{"--print", "PSX_SHARD_RESULT ok=0 failed=0 skipped=0"}, false},
  };
  start_standin({});
  uint32_t expected_consecutive = 0;
  for (const Case& c : cases) {
    // Starting again replaces the command but keeps the counters: the failures add up across
    // starts, and runs reaches 6 at the end.
    start_standin(c.args);
    ASSERT_EQ(overlay_autocompile_launch(), 1);
    finish_run();
    const OverlayAutocompilePipelineCounters counters = overlay_autocompile_pipeline_counters();
    // Over the six rows this goes 0, 1, 2, 3, 4, 0.
    expected_consecutive = c.failed ? expected_consecutive + 1 : 0;
    EXPECT_EQ(counters.consecutive_fails, expected_consecutive) << c.args.back();
    // A success sets the retry time back to 0; a failure leaves it at a time on the injected
    // clock.
    EXPECT_EQ(counters.retry_not_before_ms != 0, c.failed) << c.args.back();
    // The clock moves past the retry time before the next case.
    fake_now += 600'000;
  }
  // All three come from the first row. The missing file of the fifth loads as null and is not
  // registered.
  EXPECT_EQ(registered_candidates.load(), 3);
  const OverlayAutocompilePipelineCounters last = overlay_autocompile_pipeline_counters();
  EXPECT_EQ(last.runs, 6u);
  // Only the row with failed=1 adds to this total; a run that fails for another reason does not.
  EXPECT_EQ(last.shard_fail_total, 1u);
}

TEST(OverlayAutocompile, OneLibraryIsRegisteredPerPoll) {
  const std::string dir = own_dir();
  std::vector<std::string> args;
  for (int i = 0; i < 3; ++i) {
    const std::string shard = dir + "/0001F00" + std::to_string(i) + "_12AB34CD.so";
    std::ofstream(shard) << "x";
    args.insert(args.end(), {"--print", "PSX_SHARD_PUBLISHED " + shard});
  }
  // The result line follows the three announcements and its ok count agrees with them, so the run
  // itself succeeds.
  args.insert(args.end(), {"--print", "PSX_SHARD_RESULT ok=3 failed=0 skipped=0"});
  start_standin(args);
  ASSERT_EQ(overlay_autocompile_launch(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int before = registered_candidates.load();
  while (overlay_autocompile_busy() && std::chrono::steady_clock::now() < deadline) {
    overlay_autocompile_poll();
    const int now = registered_candidates.load();
    // A poll may well register none while output is still on its way, but two in one poll would
    // break the limit of one per frame step.
    EXPECT_LE(now - before, 1);
    before = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The limit spreads the registrations over several polls and loses none: the run stays busy
  // until all three are in.
  EXPECT_EQ(registered_candidates.load(), 3);
  EXPECT_EQ(overlay_autocompile_pipeline_counters().prepare_count, 3u);
  char status[8192];
  overlay_autocompile_status_json(status, sizeof status);
  EXPECT_NE(std::string(status).find("\"publish_ready_highwater\":1,"), std::string::npos) << status;
  EXPECT_NE(std::string(status).find("\"state\":\"idle\""), std::string::npos) << status;
}

TEST(OverlayAutocompile, JsonEscape) {
  const struct {
    std::string text;
    size_t size;
    std::string escaped;
  } cases[] = {
      {"a\tb\nc\rd", 64, "a\\tb\\nc" "d"},
      {"say \"hi\" \\ there", 64, "say \\\"hi\\\" \\\\ there"},
      {std::string("\x01\x7f\x80\xff", 4), 64, "\\u0001\x7f\\u0080\\u00ff"},
      // Output stops once fewer than 8 bytes would remain.
      {"abcdefghij", 12, "abcde"},
  };
  for (const auto& c : cases) {
    // Must be at least as large as the largest size in the table, since that is the size the
    // function is told.
    char out[64];
    overlay_json_escape(out, c.size, c.text.data(), c.text.size());
    EXPECT_EQ(std::string(out), c.escaped) << c.text;
  }
}

TEST(OverlayAutocompile, SameCaptureWithNothingNewRegisteredIsFutile) {
  start_standin({"--print", "PSX_SHARD_RESULT ok=0 failed=0 skipped=0"});
  // Queueing launches by itself when nothing stands against it, so no launch call follows. The
  // first argument identifies the capture, the second is the current frame.
  overlay_autocompile_queue(0xABCDEF, 100);
  finish_run();
  EXPECT_EQ(overlay_autocompile_pipeline_counters().runs, 1u);
  uint32_t multiplier = 0, futile = 0;
  overlay_autocompile_backoff(&multiplier, &futile);
  EXPECT_EQ(multiplier, 1u);

  // The same capture again, with no candidate registered since, could only repeat the last result.
  // It is counted as futile and not launched, and the multiplier doubles from 1 to 2.
  overlay_autocompile_queue(0xABCDEF, 500);
  overlay_autocompile_backoff(&multiplier, &futile);
  EXPECT_EQ(multiplier, 2u);
  EXPECT_EQ(futile, 1u);
  uint64_t frame = 0, ms = 0;
  overlay_autocompile_next_window(&frame, &ms);
  // The basic window of 300 frames and 5000 ms is stretched by the multiplier of 2: 500 + 600 =
  // 1100 frames, and 10000 ms from now.
  EXPECT_EQ(frame, 500u + 600u);
  EXPECT_EQ(ms, now_ms() + 10000u);
  // Still the one run from the first queueing.
  EXPECT_EQ(overlay_autocompile_pipeline_counters().runs, 1u);

  // A new capture launches again and the multiplier returns to 1.
  overlay_autocompile_queue(0x123456, 600);
  finish_run();
  EXPECT_EQ(overlay_autocompile_pipeline_counters().runs, 2u);
  overlay_autocompile_backoff(&multiplier, &futile);
  EXPECT_EQ(multiplier, 1u);
}

TEST(OverlayAutocompile, PublicationPathsCompareExactlyUnderTheRoot) {
  const std::string root = "/data/varnlode/cache";
  // The root must match by exact case and end at a separator, so "cache2" and "Cache" are refused,
  // and so is the root itself. The file name needs eight hex digits in either case, an underscore
  // and eight more, optionally a third group, and then ".so".
  const struct {
    std::string path;
    int32_t accepted;
  } cases[] = {
      {root + "/G/gcc/linux-x64/cg18_7e1a0c18_gc00000000_f2/0001f000_12ab34cd.so", 1},
      {root + "/0001F000_12AB34CD_00000001.so", 1},
      {root + "2/0001F000_12AB34CD.so", 0},
      {"/data/varnlode/Cache/0001F000_12AB34CD.so", 0},
      {root + "/1f000_12ab34cd.so", 0},
      {root + "/0001f000-12ab34cd.so", 0},
      {root + "/0001f000_12ab34cd.dll", 0},
      {root, 0},
      {"/elsewhere/0001F000_12AB34CD.so", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(overlay_publication_path_under_root(root, c.path), c.accepted) << c.path;
    // A slash at the end of the root must not change any answer.
    EXPECT_EQ(overlay_publication_path_under_root(root + "/", c.path), c.accepted) << c.path;
  }
}

TEST(OverlayAutocompile, PublicationOpensOnlyFilesUnderTheRoot) {
  const fs::path dir = own_dir();
  const fs::path root = dir / "cache";
  // Its name begins with the root's, so a plain comparison of leading text would let its files in.
  const fs::path sibling = dir / "cache2";
  fs::create_directories(root / "G");
  fs::create_directories(sibling);
  const std::string name = "0001F000_12AB34CD.so";
  std::ofstream(root / "G" / name) << "x";
  std::ofstream(sibling / name) << "x";
  // The link's own path lies under the root and has a proper name; only where it leads is wrong.
  fs::create_symlink(sibling / name, root / "0002F000_12AB34CD.so");
  std::ofstream(root / "G" / "notashard.so") << "x";
  const struct {
    fs::path path;
    bool opens;
  } cases[] = {
      {root / "G" / name, true},
      {root / "G" / ".." / "G" / name, true},
      {sibling / name, false},
      {root / "0002F000_12AB34CD.so", false},  // a link out of the root
      {root / "G" / "notashard.so", false},
      {root / "G" / "0003F000_12AB34CD.so", false},  // gone
  };
  for (const auto& c : cases) {
    std::string final_path;
    // Returns an open descriptor, or a negative number for a refused or missing file, and gives
    // the resolved path in final_path.
    const int fd = overlay_publication_open(root.string(), c.path.c_str(), final_path);
    EXPECT_EQ(fd >= 0, c.opens) << c.path;
    if (fd >= 0) {
      // Both rows that open lead to the same file: the ".." in the second must be gone from the
      // resolved path.
      EXPECT_EQ(final_path, (root / "G" / name).string());
      // The descriptor belongs to the caller.
      close(fd);
    }
  }
}

TEST(OverlayAutocompile, ShutdownEndsTheChildAndItsChild) {
  const std::string dir = own_dir();
  const fs::path pid_file = fs::path(dir) / "grandchild.pid";
  const fs::path args = fs::path(dir) / "args.txt";
  // The sleep of 60 s is far longer than the limits below, so an early end can only come from the
  // shutdown.
  start_standin({"--args", args.string(), "--grandchild", pid_file.string(), "--sleep", "60"});
  ASSERT_EQ(overlay_autocompile_launch(), 1);
  // Waiting for the file makes sure that the whole process tree exists before it is shut down.
  const pid_t grandchild = wait_for_pid(pid_file);
  // Fatal, because the checks below would otherwise probe process 0.
  ASSERT_GT(grandchild, 0);
  // Below normal priority, inherited from the child.
  EXPECT_GT(nice_of(grandchild), nice_of(getpid()));
  const auto started = std::chrono::steady_clock::now();
  overlay_autocompile_shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The pipeline started only the child directly, so ending that process alone would leave this
  // one running.
  EXPECT_TRUE(process_gone(grandchild));
  EXPECT_EQ(overlay_autocompile_busy(), 0);
}

TEST(OverlayAutocompile, StrayDescendantHoldingThePipeDoesNotHoldTheRun) {
  const std::string dir = own_dir();
  const fs::path pid_file = fs::path(dir) / "stray.pid";
  // The stray keeps the output pipe open after the compiler has exited, so the end of the pipe
  // cannot serve as the only sign that the run is over.
  start_standin({"--stray", pid_file.string(), "--print", "PSX_SHARD_RESULT ok=0 failed=0 skipped=0"});
  ASSERT_EQ(overlay_autocompile_launch(), 1);
  const pid_t stray = wait_for_pid(pid_file);
  // Has to be fatal: with 0, the kill at the end would strike the test's own process group.
  ASSERT_GT(stray, 0);
  const auto started = std::chrono::steady_clock::now();
  finish_run();
  // Well below the 30 s after which finish_run gives up, so a run that waited for the stray would
  // show.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(overlay_autocompile_pipeline_counters().consecutive_fails, 0u);
  // Ended here so that it does not outlive the test.
  kill(stray, SIGKILL);
}

TEST(OverlayAutocompile, MissingProgramAndPathsDegradeButStillConfigure) {
  OverlayAutocompileSetup setup;
  // The recompiler path is relative and is looked up from working_dir, hence /tmp/missing/rec in
  // the warning.
  setup.command = "no-such-compiler-program --recompiler missing/rec --runtime-include /no/such/include";
  setup.working_dir = "/tmp";
  setup.ops = test_ops();
  testing::internal::CaptureStdout();
  // A program that cannot be found only degrades the pipeline; the start still returns 1.
  EXPECT_EQ(overlay_autocompile_start(setup), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("varnlode: overlay autocompile interpreter 'no-such-compiler-program' does not resolve on PATH"),
            std::string::npos);
  EXPECT_NE(out.find("varnlode: WARNING: overlay autocompile --recompiler \"missing/rec\" does not exist (resolved to "
                     "\"/tmp/missing/rec\")."),
            std::string::npos);
  // The reason is present before any launch was tried.
  EXPECT_EQ(std::string(overlay_autocompile_degraded_reason()).rfind("overlay autocompile interpreter \"no-such-compiler-program\"", 0), 0u);
  // A launch that cannot start the program counts toward the backoff.
  EXPECT_EQ(overlay_autocompile_launch(), 0);
  EXPECT_EQ(overlay_autocompile_pipeline_counters().consecutive_fails, 1u);
}

TEST(OverlayAutocompile, BackendChoice) {
  // 1 stands for gcc and 3 for tcc. Without a setting, the second argument decides: gcc when it is
  // 1, tcc when it is 0.
  EXPECT_EQ(overlay_backend_resolve(nullptr, 1), 1);
  EXPECT_EQ(overlay_backend_resolve("", 0), 3);
  EXPECT_EQ(overlay_backend_resolve("tcc", 1), 3);
  EXPECT_EQ(overlay_backend_resolve("auto-no-gcc", 1), 3);
  // An explicit gcc holds even with 0 as the second argument, just as an explicit tcc holds with
  // 1.
  EXPECT_EQ(overlay_backend_resolve("gcc", 0), 1);
  EXPECT_EQ(overlay_backend_effective(), 1);
  EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
  // A number outside the known backends is named "auto".
  EXPECT_STREQ(overlay_backend_name(9), "auto");
  EXPECT_STREQ(overlay_autocompile_backend()->name, "gcc");
  // The variable decides over the setting.
  setenv("PSX_OVERLAY_BACKEND", "auto", 1);
  // With "auto" in the variable the setting is ignored and the second argument decides again, so
  // "tcc" gives 1 here and "gcc" gives 3 below.
  EXPECT_EQ(overlay_backend_resolve("tcc", 1), 1);
  EXPECT_EQ(overlay_backend_resolve("gcc", 0), 3);
  setenv("PSX_OVERLAY_BACKEND", "auto-no-gcc", 1);
  EXPECT_EQ(overlay_backend_resolve("gcc", 1), 3);
  setenv("PSX_OVERLAY_BACKEND", "clang", 1);
  // A word that is not a backend is not taken as "auto", which would give 1 here; the answer is
  // the 3 of the setting.
  EXPECT_EQ(overlay_backend_resolve("tcc", 1), 3);
  unsetenv("PSX_OVERLAY_BACKEND");
}

}  // namespace
