// Replays seed manifests and damaged copies of them through the fuzz entry;
// under the sanitizers any out-of-bounds access or broken promise fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/modpkg/manifest_fuzz_target.h"

namespace {

const char* const kSeeds[] = {
    "format_version = 9\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"*\"\n"
    "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = -5\nmax = 9\nstep = 2\ndefault = 3\n"
    "[[patch]]\ntarget = \"disc\"\noffset = 2350\nexpected = \"0000\"\nreplace = \"0101\"\n",
    "format_version = 9\nid = \"b\"\nversion = \"1.2.3-rc.1\"\nname = \"B\"\nprepare = \"p\"\n"
    "conflicts = [\"c\"]\n[[target]]\ngame_id = \"SLUS-1\"\nexe_sha256 = \"\"\n"
    "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\nchannel = \"developer\"\n"
    "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 4294967295\ndefault = 0\n"
    "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"x\"\n"
    "[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n"
    "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ninput_only = true\nshared_source = \"s\"\n"
    "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"
    "requires_option = \"c\"\nrequires_value = \"x\"\n"
    "[[requirement]]\nfeature = \"f\"\npackage = \"q\"\nrequires_feature = \"g\"\nwhen = { c = \"x\" }\n"
    "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\n"
    "expected = \"00 80 04 3c 00 00 84 34\"\nfields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" },"
    " { offset = 2, replace = \"04 3c\" }]\nwhen_integer = { option = \"n\", op = \"ge\", value = 1 }\n"
    "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 8\nexpected = \"00000000\"\n"
    "replace_from = { option = \"n\", encoding = \"u32le\", omit_when_default = true }\n"
    "[[plugin]]\nfeature = \"f\"\nid = \"psx.bezel\"\nnetplay = \"input\"\n",
};

uint32_t g_state = 12345;
uint32_t next() {
  g_state ^= g_state << 13;
  g_state ^= g_state >> 17;
  g_state ^= g_state << 5;
  return g_state;
}

// Damage that keeps most of the TOML readable: byte flips, cut lines,
// repeated lines and swapped tokens.
std::string damage(std::string text) {
  static const char* const kTokens[] = {"\"", "=", "[[", "]]", "0", "-1", "true", "{", "}", "\n",
                                        "99999999999999999999", ".", "..", "/", "\\", "\"\"", "#"};
  for (uint32_t steps = 1 + next() % 3; steps > 0 && !text.empty(); --steps) {
    const size_t at = next() % text.size();
    switch (next() % 4) {
      case 0:
        text[at] = static_cast<char>(text[at] ^ (1 << (next() % 8)));
        break;
      case 1: {
        const size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at);
        break;
      }
      case 2: {
        const size_t begin = text.rfind('\n', at);
        const size_t start = begin == std::string::npos ? 0 : begin + 1;
        const size_t end = text.find('\n', at);
        text.insert(start, text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1));
        break;
      }
      default:
        text.insert(at, kTokens[next() % (sizeof kTokens / sizeof kTokens[0])]);
        break;
    }
  }
  return text;
}

int replay(const std::string& text) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

TEST(ManifestFuzzTest, SurvivesSeedsDamageAndRandomBytes) {
  for (const char* seed : kSeeds) EXPECT_EQ(replay(seed), 0);
  for (int round = 0; round < 1500; ++round) EXPECT_EQ(replay(damage(kSeeds[round % 2])), 0);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(next() % 256, '\0');
    for (char& c : bytes) c = static_cast<char>(next());
    EXPECT_EQ(replay(bytes), 0);
  }
}
