// Where memory cards, game options and save states live, and which card
// files are used.
#include <gtest/gtest.h>

#include "config/game_defaults.h"
#include "config/user_settings.h"
#include "shell/writable_state.h"
#include "tests/platform/scratch.h"
#include "tests/shell/shell_files.h"

namespace {

namespace fs = std::filesystem;

// Resolves the writable state from a game's defaults, the player's settings and a command-line
// argument, then checks the folder, card files and switches that come back. The fixture's helper
// hands each call a fresh WritableState and keeps the call's result and printed text in ok_ and
// out_. Both are overwritten by the next call, so a test has to check them before resolving again.
class WritableStateTest : public testing::Test {
 protected:
  WritableState resolve(const GameSettingsDefaults* game, const UserSettings& settings,
                        const std::optional<std::string>& argument) {
    WritableState state;
    testing::internal::CaptureStdout();
    ok_ = shell_resolve_writable_state(program_, game, settings, argument, state);
    out_ = testing::internal::GetCapturedStdout();
    return state;
  }
  ScratchDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path program_ = dir_.path() / "prog";
  bool ok_ = false;
  std::string out_;
};

TEST_F(WritableStateTest, LaterSourcesWin) {
  GameSettingsDefaults game;
  UserSettings settings;
  EXPECT_EQ(resolve(nullptr, settings, std::nullopt).dir, program_);
  game.has_memcard_dir = true;
  game.memcard_dir = "saves/game";
  EXPECT_EQ(resolve(&game, settings, std::nullopt).dir, program_ / "saves" / "game");
  // Paths compare element by element, so the ".." must already be folded away for mine/../cards to
  // equal program_ / "cards".
  settings.memcard_dir = {true, "mine/../cards"};
  EXPECT_EQ(resolve(&game, settings, std::nullopt).dir, program_ / "cards");
  settings.memcard_dir = {true, dir_.path() / "abs"};
  EXPECT_EQ(resolve(&game, settings, std::nullopt).dir, dir_.path() / "abs");
  // Covers just the latest call, the one with the absolute folder.
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(fs::exists(dir_.path() / "abs"));  // made when the cards are mounted
  const WritableState state = resolve(&game, settings, std::string("cli/cards"));
  EXPECT_TRUE(ok_);
  EXPECT_EQ(state.dir, program_ / "cli" / "cards");
  EXPECT_TRUE(fs::is_directory(state.dir));
  EXPECT_EQ(out_, "varnlode: CLI writable-state directory = " + state.dir.string() + "\n");
}

TEST_F(WritableStateTest, PlayerCardFilesUntilTheCommandLineNamesAFolder) {
  UserSettings settings;
  settings.memcard_card1 = {true, "cards/one.mcd"};
  settings.memcard_card2 = {true, dir_.path() / "two.mcd"};
  settings.memcard_enable2 = {true, false};
  WritableState state = resolve(nullptr, settings, std::nullopt);
  EXPECT_EQ(state.card1, program_ / "cards" / "one.mcd");
  EXPECT_EQ(state.card2, dir_.path() / "two.mcd");
  EXPECT_TRUE(state.enable1);
  EXPECT_FALSE(state.enable2);
  // The settings still name both card files, yet a folder from the command line leaves both paths
  // empty.
  state = resolve(nullptr, settings, (dir_.path() / "cli").string());
  EXPECT_TRUE(state.card1.empty());
  EXPECT_TRUE(state.card2.empty());
  EXPECT_FALSE(state.enable2);  // the switches stay the player's
}

TEST_F(WritableStateTest, FolderThatCannotBeCreatedFails) {
  // A regular file stands where a parent folder is needed, so creating "cards" below it fails
  // whatever the user's permissions.
  write_text(dir_.path() / "blocker", "");
  testing::internal::CaptureStderr();
  resolve(nullptr, UserSettings{}, (dir_.path() / "blocker" / "cards").string());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok_);
  // Searching back from position 0 can match only at the start, which leaves the reason after the
  // colon unchecked.
  EXPECT_EQ(err.rfind("varnlode: cannot create --memcard-dir " + (dir_.path() / "blocker" / "cards").string() + ": ",
                      0),
            0u)
      << err;
}

}  // namespace
