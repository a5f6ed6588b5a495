// The bytes of every TOML document are checked before toml11 parses them: UTF-8,
// binary integers short enough for its arithmetic, and no definition under a
// key that holds an array.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "text/toml_parse.h"

namespace {

// The offset named by the refusal, or -1 when the text is accepted.
long refused_at(const std::string& text) {
  try {
    toml_require_utf8(text, "x.toml");
  } catch (const toml::syntax_error& error) {
    const std::string what = error.what();
    const std::string head = "[error] invalid UTF-8 at byte offset ";
    EXPECT_EQ(what.rfind(head, 0), 0u) << what;
    EXPECT_EQ(what.substr(what.size() - 12), "\n --> x.toml") << what;
    return std::stol(what.substr(head.size()));
  }
  return -1;
}

TEST(TomlUtf8, AcceptsWellFormedAndNamesTheFirstBadByte) {
  const std::pair<std::string, long> cases[] = {
      {"", -1},
      {"a = 'plain'\n", -1},
      {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", -1},
      {"'\xFF'", 1},
      {"ab\x80", 2},                // continuation byte alone
      {"\xC0\xAF", 0},              // overlong two-byte form
      {"\xC1\xBF", 0},
      {"x\xE0\x9F\xBF", 1},         // overlong three-byte form
      {"\xED\xA0\x80", 0},          // surrogate
      {"\xF0\x8F\xBF\xBF", 0},      // overlong four-byte form
      {"\xF4\x90\x80\x80", 0},      // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"ok\xE2\x82", 2},            // cut at the end
      {"\xE2\x28\xA1", 0},          // second byte not a continuation
      {"\xF0\x90\x28\x80", 0},      // third byte not a continuation
      {"\xC3\xA9\xC3", 2},
  };
  for (const auto& [text, offset] : cases) EXPECT_EQ(refused_at(text), offset) << testing::PrintToString(text);
}

TEST(TomlUtf8, FilesAreCheckedBeforeParsing) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "toml_file_test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "game.toml";
  std::ofstream(file, std::ios::binary) << "'\xFF'";
  try {
    toml_parse_file(file);
    ADD_FAILURE() << "accepted";
  } catch (const toml::syntax_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "[error] invalid UTF-8 at byte offset 1: a TOML document must be UTF-8\n --> " + file.string());
  }
  std::ofstream(file, std::ios::binary) << "a = 'caf\xC3\xA9'\n";
  EXPECT_EQ(toml::find<std::string>(toml_parse_file(file), "a"), "caf\xC3\xA9");
  for (const std::filesystem::path& unreadable : {folder, folder / "none.toml"}) {
    try {
      toml_parse_file(unreadable);
      ADD_FAILURE() << "accepted " << unreadable;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "toml::parse: file open error -> " + unreadable.string());
    }
  }
  std::filesystem::remove_all(folder);
}

// The offset named by the binary integer refusal, or -1 when accepted.
long binary_refused_at(const std::string& text) {
  try {
    toml_require_short_binary_integers(text, "x.toml");
  } catch (const toml::syntax_error& error) {
    const std::string what = error.what();
    const size_t at = what.find(" digits at byte offset ");
    EXPECT_NE(at, std::string::npos) << what;
    EXPECT_EQ(what.substr(what.size() - 12), "\n --> x.toml") << what;
    return std::stol(what.substr(at + 23));
  }
  return -1;
}

TEST(TomlBinaryIntegers, RefusesTooManyDigitsOutsideStringsAndComments) {
  const std::string ones62(62, '1'), ones63(63, '1');
  std::string underscored62 = "1", underscored63 = "1";
  for (int i = 0; i < 61; ++i) underscored62 += "_1";
  underscored63 = underscored62 + "_1";
  const std::pair<std::string, long> cases[] = {
      {"a = 0b" + ones62 + "\n", -1},
      {"a = 0b" + ones63 + "\n", 4},
      {"a = 0b" + std::string(63, '0'), 4},  // leading zeros count
      {"a = 0b" + underscored62, -1},
      {"a = 0b" + underscored63, 4},
      {"a = 0b" + ones63 + "x", 4},  // the parser reads the digits before it sees the rest
      {"a = [1, 0b" + ones63 + "]", 8},
      {"a = { b = 0b" + ones63 + " }", 10},
      {"a = '0b" + ones63 + "'", -1},
      {"a = \"\\\"0b" + ones63 + "\"", -1},
      {"a = \"\"\"x\n0b" + ones63 + "\"\"\"", -1},
      {"a = '''x\n0b" + ones63 + "'''", -1},
      {"# 0b" + ones63 + "\na = 1", -1},
      {"e = 0b" + ones63 + "id.x", 4},         // followed by what could be a dotted key
      {"e = 0b" + ones63 + "feature = 0", 4},  // or a key
      {"0b" + ones63 + " = 1", 0},             // keys alike
      {"a.0b" + ones63 + " = 1", 2},
      {"x0b" + ones63 + " = 1", -1},
      {"[t]\nk = 1\nv = 0b" + ones63, 14},
  };
  for (const auto& [text, offset] : cases) EXPECT_EQ(binary_refused_at(text), offset) << text;
}

TEST(TomlBinaryIntegers, FilesAreCheckedBeforeParsing) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "toml_binary_test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "state.toml";
  std::ofstream(file, std::ios::binary) << "e = 0b" << std::string(64, '1') << "\n";
  try {
    toml_parse_file(file);
    ADD_FAILURE() << "accepted";
  } catch (const toml::syntax_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "[error] binary integer of 64 digits at byte offset 4: at most 62 digits are read\n --> " +
                  file.string());
  }
  std::ofstream(file, std::ios::binary) << "e = 0b1" << std::string(61, '0') << "\n";
  EXPECT_EQ(toml::find<int64_t>(toml_parse_file(file), "e"), int64_t{1} << 61);
  std::filesystem::remove_all(folder);
}

// The refusal of a definition under an array: "key@offset", or "" when the
// text is accepted.
std::string under_array_refusal(const std::string& text) {
  try {
    toml_require_no_keys_under_arrays(text, "x.toml");
  } catch (const toml::syntax_error& error) {
    const std::string what = error.what();
    const std::string head = "[error] definition under the array '";
    const std::string tail = ": a key holding a value cannot hold keys or tables\n --> x.toml";
    EXPECT_EQ(what.rfind(head, 0), 0u) << what;
    EXPECT_EQ(what.substr(what.size() - tail.size()), tail) << what;
    const size_t quote = what.find("' at byte offset ", head.size());
    return what.substr(head.size(), quote - head.size()) + "@" + std::to_string(std::stol(what.substr(quote + 17)));
  }
  return "";
}

TEST(TomlKeysUnderArrays, RefusesExtendingAnArrayAndAcceptsValidNesting) {
  const std::pair<std::string, std::string> cases[] = {
      // Extending a key that holds an array, in every way a key is written.
      {"L = []\nL.a = 1\n", "L@7"},
      {"L = []\n[L.a]\n", "L@8"},
      {"L = []\n[[L.a]]\nb = 1\n", "L@9"},
      {"L = [1, 2]\nL.a.b = 1", "L@11"},
      {"L = [{}]\n[L.a]", "L@10"},  // not an array of tables though it holds tables
      {"a = []\n\"a\".b = 1", "a@7"},
      {"a = []\n'a'.b = 1", "a@7"},
      {"\"\\u0061\" = []\na.b = 1", "a@14"},  // the same name escaped
      {"\"a b\" = []\n[\"a b\".c]", "a b@12"},
      {"a . b = []\n[ a . b . c ]", "a.b@17"},
      {"[t]\nL = []\n[t.L.a]", "t.L@14"},
      {"L = []\n[x]\n[L.a]", "L@12"},
      {"[[L]]\nx = []\n[L.x.y]", "L.x@16"},
      {"[[L]]\nx = []\nx.y = 1", "x@13"},
      {"[[a.b]]\n[a]\nc = []\nc.d = 1", "c@19"},
      {"L = {a = [], a.b = 1}", "a@13"},
      {"x = [{a = [], a.b = 1}]", "a@14"},
      {"x = [[1, {a = [\n], a.b = 1}]] # note", "a@19"},
      {"a = [] # [\nb = 1\na.b = 1", "a@17"},  // a comment opens nothing
      {"a = []\r\na.b = 1\r\n", "a@8"},
      {"\xEF\xBB\xBFL = []\nL.a = 1", "L@10"},  // after a byte order mark
      {"s = \"\"\"x\"\"\"\"\"\nL = []\nL.a = 1", "L@21"},  // a close of five quotes
      {"s = '''x''''\nL = []\nL.a = 1", "L@20"},
      // Valid documents: nothing refused.
      {"", ""},
      {"[[L]]\na = 1\n[L.b]\nc = 2\n[[L]]\na = 3\n", ""},
      {"[[L]]\nx = []\n[[L]]\n[L.x.y]\n", ""},  // a new table of the array
      {"t = { a = [1], b = { c = [] } }\nu = [{ a = [] }, { a = 2 }]\n", ""},
      {"a.b.c = 1\na.b.d = []\na.e = [1]\n[x.y]\nz = []\n[x.w]\n", ""},
      {"[a]\nL = []\n[b]\nL.c = 1\n[b.L.d]\n", ""},  // the same name under another table
      {"L = []\n\"L.a\" = 1\n'L.b' = 2\n", ""},     // a quoted dot is part of the name
      {"L = []\nL2.a = 1\n", ""},
      {"s = \"L.a = 1\"\nL = [\"]\", '[L.a]']\nm = '''\n[L.a]\n'''\nn = \"\"\"\nL.a = 1\"\"\"\n", ""},
      {"L = [] # L.a = 1\n# [L.a]\n", ""},
      {"L = [\n  1, # ]\n  2,\n]\nd = 1979-05-27 07:32:00Z\n", ""},
      // Text the walk cannot follow is left to toml11, which refuses it.
      {"L = [\n", ""},
      {"L = []\n= 1\nL.a = 1", ""},
  };
  for (const auto& [text, refusal] : cases) EXPECT_EQ(under_array_refusal(text), refusal) << text;
}

TEST(TomlKeysUnderArrays, FilesAreCheckedBeforeParsing) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "toml_array_test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "state.toml";
  for (const auto& [text, offset] : {std::pair{"L = []\nL.a = 1\n", 7}, std::pair{"L = []\n[L.a]\n", 8}}) {
    std::ofstream(file, std::ios::binary) << text;
    try {
      toml_parse_file(file);
      ADD_FAILURE() << "accepted " << text;
    } catch (const toml::syntax_error& error) {
      EXPECT_EQ(std::string(error.what()), "[error] definition under the array 'L' at byte offset " +
                                               std::to_string(offset) +
                                               ": a key holding a value cannot hold keys or tables\n --> " +
                                               file.string());
    }
  }
  std::ofstream(file, std::ios::binary) << "[[L]]\na = 1\n[L.b]\nc = []\n";
  EXPECT_EQ(toml::find<int64_t>(toml::find(toml_parse_file(file), "L").as_array().at(0), "a"), 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
