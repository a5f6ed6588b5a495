// The manifest reader: every rule's message, the gates by format version and
// what a good manifest fills in.
#include <gtest/gtest.h>

#include "modpkg/modpkg.h"
#include "tests/modpkg/mods_fixture.h"

using namespace VarnlodeV4;
using namespace mods_test;

namespace {

// Smallest [[feature]] table these cases need. Other tables name its id "main" as their owner, and
// it ends in a newline so further tables can be appended directly. Adding it twice is how the
// duplicate id case is made.
const char* const kFeature = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
// An integer option whose range, 0 to 255, exactly fills an unsigned byte. The encoding cases
// depend on that: it fits u8 as it stands, but an addend of 1 raises the top to 256 and must be
// refused. The same bound makes "256" an invalid value in the requires_feature case. Widening the
// range would change what those rows test.
const char* const kIntOption =
    "[[option]]\nfeature = \"main\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 0\n";
// Eight guard bytes that the reader accepts as a linked LUI/ORI register pair. The "mips other
// register" row repeats them with 84 changed to 85, which breaks the link between the two
// instructions, so the two strings must otherwise stay equal.
const char* const kLuiOri = "00 80 04 3c 00 00 84 34";

// One row of the rule table: the pieces of a manifest and the message it must produce. It is an
// aggregate filled by position, so a new member in the middle would shift the values of the
// existing rows.
struct ManifestCase {
  // Printed when a row fails, since the loop gives no other hint of which row it was.
  const char* what;
  int format_version;
  // Bare keys such as channel or conflicts belong here rather than in tables, because in TOML a
  // key written after a table header becomes part of that table.
  std::string top;
  std::string tables;
  std::string expected;  // message after "<path>: "; empty means success
  // Last and defaulted so that most rows can leave it out. The "no target" row passes "" to remove
  // the table altogether, and "empty game id" replaces it with a target whose id is empty.
  std::string targets = "[[target]]\ngame_id = \"*\"\n";
};

// Writes the text as a manifest, reads it back and returns the refusal without its "<path>: "
// prefix, or "" when the manifest is accepted. Tables can thus hold plain messages although the
// path differs from run to run. When out is given it receives the package whether or not the read
// succeeded, so callers check the returned message before they use it.
std::string read_message(ModsFixture& fixture, const ManifestText& text, ModPackage* out = nullptr) {
  const fs::path path = fixture.write_manifest(text.str());
  // A new package for every call, so nothing from an earlier manifest can show up in the result
  // even when the caller passes the same out object again.
  ModPackage package;
  std::string error;
  const bool ok = ModPackageManager::read_manifest(path, package, &error);
  if (out) *out = package;
  if (ok) return {};
  // Every refusal has to name the file it came from, so the prefix is checked here once for all
  // the tables and does not appear in their expected messages.
  const std::string prefix = path.string() + ": ";
  // rfind with position 0 can match at the start of the string and nowhere else, which makes this
  // a "starts with" test. It has to be an EXPECT: the ASSERT macros return without a value and do
  // not compile in a function that returns a string.
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  return error.substr(prefix.size());
}

// Builds a manifest body whose last table is an open [[patch]] owned by "main", so the keys in
// body land in that patch. The integer option "n" is declared ahead of it for conditions and
// encodings to refer to. The caller supplies target, address or offset, and the bytes.
std::string feature_patch(const std::string& body) {
  return std::string(kFeature) + kIntOption + "[[patch]]\nfeature = \"main\"\n" + body;
}

}  // namespace

// Each row compares the whole message, so a change of wording in the reader needs a change here
// too. Some rows break more than one rule and so fix the order of the checks: format 10 with an
// ftp link reports the link, not the version, and "ordered direction" names two undeclared options
// yet reports the direction.
TEST(ManifestTest, ReportsTheFirstRuleBroken) {
  // A std::string copy, because two string literals or char pointers cannot be joined with +. The
  // rows need one std::string at the left of each concatenation.
  const std::string f = kFeature;
  // Joined after f wherever a row needs a declared integer option. Rows that leave it out and
  // still name "n" must be refused before the option is looked up, as "requires half" is.
  const std::string opt_int = kIntOption;
  // Has the shape of a lowercase SHA-256, 64 hex digits, without being the hash of anything here.
  // The two verified media rows that use it are refused for their format or size, so the digest
  // must be well formed to keep it from being the cause.
  const std::string sha(64, 'a');
  // Each "gate" row uses the format version just below the one its message asks for, such as 5
  // where 6 is required, to pin the exact boundary. Values sit close to their limits as well. With
  // min 0, max 10 and step 3 the option can hold 0, 3, 6 or 9, so a default of 10 is within bounds
  // but still refused. In "ordered defaults" Alpha starts at 5 and Beta at 3, which breaks
  // nondecreasing order, and the message shows labels rather than ids.
  const std::vector<ManifestCase> cases = {
      // package keys
      {"format 10", 10, "", "", "unsupported format_version"},
      {"format 10, bad link", 10, "[[author_link]]\nname = \"a\"\nurl = \"ftp://x\"\n", "",
       "author link URL must use http or https"},
      {"empty link name", 9, "[[author_link]]\nname = \"\"\nurl = \"https://x\"\n", "",
       "empty or duplicate author link name"},
      {"duplicate link", 9,
       "[[author_link]]\nname = \"a\"\nurl = \"https://x\"\n[[author_link]]\nname = \"a\"\nurl = \"https://y\"\n", "",
       "empty or duplicate author link name"},
      {"source url", 9, "source_url = \"ftp://x\"\n", "", "source URL must use http or https"},
      {"channel", 9, "channel = \"beta\"\n", "", "channel must be stable, experimental or developer"},
      {"resolver", 9, "resolver = \"builtin\"\n", "", "resolver must be declarative or builtin:<id>"},
      {"resolver builtin:", 9, "resolver = \"builtin:\"\n", "", ""},
      {"save compat", 9, "save_compatibility = \"mine\"\n", "", "save_compatibility must be shared or isolated"},
      {"prepare format", 8, "prepare = \"prep\"\n", "",
       "media preparation requires format_version 9 and a valid provider id"},
      {"prepare long", 9, "prepare = \"" + std::string(97, 'p') + "\"\n", "",
       "media preparation requires format_version 9 and a valid provider id"},
      {"no target", 9, "", "", "package has no [[target]] entries", ""},
      {"empty game id", 9, "", "", "target game_id is empty", "[[target]]\ngame_id = \"\"\n"},
      {"dependency id", 9, "", "[[dependency]]\nid = \"A\"\n", "invalid dependency id"},
      {"conflict id", 9, "conflicts = [\"A\"]\n", "", "invalid conflict id"},
      // features and options
      {"feature channel gate", 5, "", f + "channel = \"stable\"\n", "per-feature channel requires format_version 6"},
      {"feature channel text", 6, "", f + "channel = \"x\"\n", "channel must be stable, experimental or developer"},
      {"duplicate feature", 9, "", f + f, "invalid or duplicate feature id"},
      {"feature name", 9, "", "[[feature]]\nid = \"a\"\nname = \"\"\n", "feature name is empty"},
      {"no features", 9, "feature = []\n", "", "package has no [[feature]] entries"},
      {"legacy owner in feature package", 9, "",
       f + "[[option]]\nfeature = \"legacy\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n",
       "option references unknown feature"},
      {"duplicate option", 9, "", f + opt_int + opt_int, "invalid or duplicate option id"},
      {"choice default", 9, "",
       f + "[[option]]\nfeature = \"main\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"z\"\n"
           "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n",
       "choice default is not declared"},
      {"integer default off step", 9, "",
       f + "[[option]]\nfeature = \"main\"\nid = \"i\"\nlabel = \"I\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 3\n"
           "default = 10\n",
       "invalid integer bounds/default"},
      {"integer step 0", 9, "",
       f + "[[option]]\nfeature = \"main\"\nid = \"i\"\nlabel = \"I\"\ntype = \"integer\"\nmin = 0\nmax = 10\nstep = 0\n"
           "default = 0\n",
       "invalid integer bounds/default"},
      {"boolean default", 9, "",
       f + "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = \"yes\"\n",
       "boolean default must be true or false"},
      {"option type", 9, "", f + "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"float\"\n",
       "unknown option type"},
      {"disabled_by self", 9, "",
       f + "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndisabled_by = \"b\"\n",
       "option disabled_by references itself"},
      {"disabled_by integer", 9, "",
       f + opt_int + "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndisabled_by = \"n\"\n",
       "option disabled_by must name a boolean option in the same feature"},
      // resources
      {"resource gate", 4, "", f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n",
       "resources require format_version 5"},
      {"verified gate", 7, "", f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nformat = \"psx-disc\"\n",
       "verified media requires format_version 8"},
      {"verified folder", 9, "",
       f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\nsize = 4\nsha256 = \"" + sha +
           "\"\n",
       "invalid verified media identity or format"},
      {"verified too large", 9, "",
       f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nsize = 536870913\nsha256 = \"" + sha + "\"\n",
       "invalid verified media identity or format"},
      {"default with input_only", 9, "",
       f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\ndefault = \"a\"\ninput_only = true\n",
       "resource default must be a safe package-relative file or folder"},
      {"hidden gate", 8, "", f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nhidden = true\n",
       "source bindings require format_version 9"},
      {"shared without input", 9, "",
       f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nshared_source = \"s\"\n",
       "shared_source requires an input resource and valid id"},
      {"input without preparer", 9, "",
       f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\ninput_only = true\nshared_source = \"s\"\n",
       "source inputs require a trusted preparer"},
      {"resource feature", 9, "", f + "[[resource]]\nfeature = \"x\"\nid = \"r\"\nlabel = \"R\"\n",
       "resource references unknown feature"},
      {"resource duplicate", 9, "",
       f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n[[resource]]\nfeature = \"main\"\nid = \"r\"\n"
           "label = \"R\"\n",
       "invalid or duplicate resource id"},
      {"resource label", 9, "", f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"\"\n", "resource label is empty"},
      {"resource format", 9, "", f + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nformat = \"zip\"\n",
       "unsupported resource format"},
      // constraints
      {"constraint gate", 2, "", f + "[[constraint]]\nfeature = \"main\"\nkind = \"x\"\n",
       "constraints require format_version 3"},
      {"constraint feature", 9, "", f + "[[constraint]]\nfeature = \"x\"\nkind = \"x\"\n",
       "constraint references unknown feature"},
      {"constraint kind", 9, "", f + "[[constraint]]\nfeature = \"main\"\nkind = \"x\"\n", "unknown constraint kind"},
      {"requires gate", 3, "",
       f + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\n",
       "requires_feature constraints require format_version 4"},
      {"requires self", 9, "",
       f + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\n", ""},
      {"requires unknown", 9, "",
       f + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"x\"\n",
       "requires_feature references unknown feature"},
      {"requires half", 9, "",
       f + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\n"
           "requires_option = \"n\"\n",
       "requires_feature option constraint requires both requires_option and requires_value"},
      {"requires option", 9, "",
       f + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\n"
           "requires_option = \"q\"\nrequires_value = \"1\"\n",
       "requires_feature references unknown option"},
      {"requires value", 9, "",
       f + opt_int + "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"main\"\n"
           "requires_option = \"n\"\nrequires_value = \"256\"\n",
       "requires_feature references invalid option value"},
      {"ordered direction", 9, "",
       f + "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"up\"\noptions = [\"n\", \"m\"]\n",
       "ordered_integer direction must be nondecreasing or nonincreasing"},
      {"ordered one", 9, "",
       f + opt_int + "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
           "options = [\"n\"]\n",
       "ordered_integer requires at least two options"},
      {"ordered non-integer", 9, "",
       f + opt_int + "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
           "options = [\"n\", \"q\"]\n",
       "ordered_integer must reference same-feature integer options"},
      {"ordered duplicate", 9, "",
       f + opt_int + "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
           "options = [\"n\", \"n\"]\n",
       "ordered_integer contains a duplicate option"},
      {"ordered defaults", 9, "",
       f + "[[option]]\nfeature = \"main\"\nid = \"a\"\nlabel = \"Alpha\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 5\n"
           "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"Beta\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 3\n"
           "[[constraint]]\nfeature = \"main\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
           "options = [\"a\", \"b\"]\n",
       "constraint defaults are invalid: Alpha must be less than or equal to Beta"},
      {"legacy constraint owner", 9, "",
       "[[constraint]]\nfeature = \"main\"\nkind = \"requires_feature\"\nrequires_feature = \"legacy\"\n",
       "constraint references unknown feature"},
      // requirements
      {"requirement legacy", 9, "", "[[requirement]]\nfeature = \"legacy\"\n",
       "requirements require explicit [[feature]] ownership"},
      {"requirement gate", 6, "", f + "[[requirement]]\nfeature = \"main\"\n", "requirements require format_version 7"},
      {"requirement field", 9, "",
       f + "[[requirement]]\nfeature = \"main\"\npackage = \"q\"\nrequires_features = \"b\"\n",
       "requirement has unknown field: requires_features"},
      {"requirement feature", 9, "",
       f + "[[requirement]]\nfeature = \"x\"\npackage = \"q\"\nrequires_feature = \"b\"\n",
       "requirement references unknown feature"},
      {"requirement id", 9, "",
       f + "[[requirement]]\nfeature = \"main\"\npackage = \"Q\"\nrequires_feature = \"b\"\n",
       "requirement references an invalid id"},
      {"requirement own", 9, "",
       f + "[[requirement]]\nfeature = \"main\"\npackage = \"demo.pack\"\nrequires_feature = \"b\"\n",
       "requirement names its own package; use a requires_feature [[constraint]] instead"},
      {"requirement version", 9, "",
       f + "[[requirement]]\nfeature = \"main\"\npackage = \"q\"\nrequires_feature = \"b\"\nversion = \"\"\n",
       "requirement version is empty"},
      // conditions
      {"condition half", 9, "",
       f + opt_int + "[[requirement]]\nfeature = \"main\"\npackage = \"q\"\nrequires_feature = \"b\"\nwhen_option = \"n\"\n",
       "requirement condition requires both when_option and when_value"},
      {"condition conflict", 9, "",
       feature_patch("target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_option = \"n\"\n"
                     "when_value = \"1\"\nwhen = { n = \"2\" }\n"),
       "patch has conflicting conditions for n"},
      {"condition agrees", 9, "",
       feature_patch("target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_option = \"n\"\n"
                     "when_value = \"1\"\nwhen = { n = \"1\" }\n"),
       ""},
      {"condition unknown option", 9, "",
       f + "[[feature]]\nid = \"other\"\nname = \"O\"\n" +
           "[[option]]\nfeature = \"other\"\nid = \"x\"\nlabel = \"X\"\ntype = \"boolean\"\n" +
           "[[plugin]]\nfeature = \"main\"\nid = \"p\"\nwhen_option = \"x\"\nwhen_value = \"true\"\n",
       "plugin references unknown option"},
      {"condition value", 9, "",
       feature_patch("target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\nwhen_option = \"n\"\n"
                     "when_value = \"x\"\n"),
       "patch condition has invalid option value"},
  };
  // Every row gets its own fixture and its own text, so no row can depend on a manifest written by
  // the one before it.
  for (const ManifestCase& c : cases) {
    ModsFixture fixture;
    // Fields that are not set below keep the defaults of ManifestText, and those must form a valid
    // package or each row would report the wrong rule. The "requirement own" row also relies on
    // the default package id being "demo.pack".
    ManifestText text;
    text.format_version = c.format_version;
    text.top = c.top;
    text.targets = c.targets;
    text.tables = c.tables;
    // EXPECT lets the remaining rows run after a mismatch, so one run shows every rule that
    // changed.
    EXPECT_EQ(read_message(fixture, text), c.expected) << c.what;
  }
}

// Patch rules on their own, with the target, address, bytes and condition of a patch varied one at
// a time. Many rows come in pairs on the two sides of a limit, one accepted with "" and its
// neighbour refused, so a limit that moves by one byte fails a row.
TEST(ManifestTest, ReportsPatchRules) {
  const std::string f = kFeature;
  // Fixes the target to main_exe and the address to 0 for rows about other keys. Rows that need
  // another target or address call feature_patch directly, since TOML does not allow a key to be
  // set twice in one table.
  const auto main_exe = [](const std::string& rest) {
    return feature_patch("target = \"main_exe\"\naddress = 0\n" + rest);
  };
  // Like ManifestCase but without top and targets, because no patch rule here depends on them.
  struct PatchCase {
    const char* what;
    int format_version;
    std::string tables;
    std::string expected;
  };
  // Shows that the fit is judged after the addend: -1 to 254 plus 1 gives 0 to 255, which fits u8
  // although the option itself can be negative. Option "n" with the same addend reaches 256 and is
  // refused. Its id is "s", so the row writes its own [[patch]] instead of using feature_patch.
  const std::string u8_opt_shifted =
      "[[option]]\nfeature = \"main\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\nmin = -1\nmax = 254\ndefault = 0\n";
  // The guard line shared by the MIPS rows. A typed field at offset 0 leaves bytes 2 and 3 of the
  // guard free: a two-byte literal at offset 2 is accepted beside it, while a single byte at
  // offset 1 counts as an overlap.
  const std::string lui = std::string("expected = \"") + kLuiOri + "\"\n";
  // Limits worked out from the rows: two bytes at raw offset 2350 end at 2352, the end of the
  // sector, and a third crosses it; for user data, 2047 plus one byte ends at 2048. Offset
  // 8796093022208 divided by 2048 is 4294967296, one past the last 32-bit sector index. Four bytes
  // at address 4294967292 end exactly at 2^32 and pass, five do not. A u16le at offset 3 needs
  // bytes 3 and 4 of a four-byte guard, so it is refused.
  const std::vector<PatchCase> cases = {
      {"unknown feature", 9, f + "[[patch]]\nfeature = \"x\"\ntarget = \"main_exe\"\naddress = 0\n",
       "patch references unknown feature"},
      {"target", 9, feature_patch("target = \"DISC_RAW\"\noffset = 0\n"),
       "patch target must be main_exe, disc_raw, or disc_user"},
      {"negative address", 9, feature_patch("target = \"main_exe\"\naddress = -1\n"), "patch address is negative"},
      {"negative offset", 9, feature_patch("target = \"disc\"\noffset = -1\n"), "patch offset is negative"},
      {"expected 0x", 9, main_exe("expected = \"0x00\"\nreplace = \"01\"\n"), "patch expected must be non-empty hex"},
      {"expected odd", 9, main_exe("expected = \"abc\"\nreplace = \"01\"\n"), "patch expected must be non-empty hex"},
      {"two forms", 9, main_exe("expected = \"00\"\nreplace = \"01\"\nfields = [{ replace = \"01\" }]\n"),
       "patch requires exactly one of replace, replace_from, or fields"},
      {"no form", 9, main_exe("expected = \"00\"\n"), "patch requires exactly one of replace, replace_from, or fields"},
      {"replace length", 9, main_exe("expected = \"00 11_22\"\nreplace = \"0102\"\n"),
       "patch expected/replace must be equal-length non-empty hex"},
      {"replace_from gate", 1, main_exe("expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\" }\n"),
       "replace_from requires format_version 2"},
      {"replace_from field", 9,
       main_exe("expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\", scale = 2 }\n"),
       "replace_from has unknown field: scale"},
      {"replace_from offset", 9,
       main_exe("expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\", offset = -1 }\n"),
       "replace_from offset must not be negative"},
      {"replace_from encoding", 9, main_exe("expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u24\" }\n"),
       "replace_from encoding is unsupported"},
      {"omit gate", 2,
       main_exe("expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\", omit_when_default = true }\n"),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"replace_from option", 9, main_exe("expected = \"00\"\nreplace_from = { option = \"q\", encoding = \"u8\" }\n"),
       "replace_from must reference a same-feature integer option"},
      {"u16 past end", 9,
       main_exe("expected = \"00000000\"\nreplace_from = { option = \"n\", encoding = \"u16le\", offset = 3 }\n"),
       "replace_from value exceeds expected byte range"},
      {"u8 addend 1", 9, main_exe("expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\", addend = 1 }\n"),
       "replace_from option range/addend does not fit encoding"},
      {"u8 shifted", 9,
       f + u8_opt_shifted +
           "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
           "replace_from = { option = \"s\", encoding = \"u8\", addend = 1 }\n",
       ""},
      {"u8 plain", 9, main_exe("expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\" }\n"), ""},
      {"mips ok", 9, main_exe(lui + "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n"), ""},
      {"mips gate", 2, main_exe(lui + "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n"),
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"mips unaligned", 9,
       feature_patch("target = \"main_exe\"\naddress = 2\n" + lui +
                     "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n"),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
       "addend"},
      {"mips other register", 9,
       main_exe("expected = \"00 80 04 3c 00 00 85 34\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n"),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"fields gate", 3, main_exe("expected = \"00\"\nfields = [{ replace = \"01\" }]\n"),
       "sparse patch fields require format_version 4"},
      {"fields empty", 9, main_exe("expected = \"00\"\nfields = []\n"), "sparse patch fields must not be empty"},
      {"field unknown", 9, main_exe("expected = \"00\"\nfields = [{ replace = \"01\", size = 1 }]\n"),
       "sparse patch field has unknown field: size"},
      {"field negative", 9, main_exe("expected = \"00\"\nfields = [{ replace = \"01\", offset = -1 }]\n"),
       "sparse patch field offset must not be negative"},
      {"field both", 9, main_exe("expected = \"00\"\nfields = [{ replace = \"01\", option = \"n\" }]\n"),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"field nothing", 9, main_exe("expected = \"00\"\nfields = [{ offset = 0 }]\n"),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"field no option", 9, main_exe("expected = \"00\"\nfields = [{ encoding = \"u8\" }]\n"),
       "sparse dynamic field requires option and encoding"},
      {"field no encoding", 9, main_exe("expected = \"00\"\nfields = [{ option = \"n\" }]\n"),
       "sparse dynamic field requires option and encoding"},
      {"field encoding", 9, main_exe("expected = \"00\"\nfields = [{ option = \"n\", encoding = \"u9\" }]\n"),
       "sparse dynamic field encoding is unsupported"},
      {"field option", 9, main_exe("expected = \"00\"\nfields = [{ option = \"q\", encoding = \"u8\" }]\n"),
       "sparse dynamic field must reference a same-feature integer option"},
      {"field range", 9, main_exe("expected = \"00\"\nfields = [{ option = \"n\", encoding = \"u8\", addend = 1 }]\n"),
       "sparse dynamic field option range/addend does not fit encoding"},
      {"field mips", 9, main_exe(lui + "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\", offset = 4 }]\n"),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"field literal", 9, main_exe("expected = \"00\"\nfields = [{ replace = \"\" }]\n"),
       "sparse patch literal field must be non-empty hex"},
      {"field exceeds", 9, main_exe("expected = \"00\"\nfields = [{ replace = \"0101\" }]\n"),
       "sparse patch field exceeds expected guard"},
      {"fields beside mips", 9,
       main_exe(lui + "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"0000\" }]\n"),
       ""},
      {"fields overlap", 9,
       main_exe(lui + "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 1, replace = \"00\" }]\n"),
       "sparse patch fields overlap"},
      {"raw sector end", 9, feature_patch("target = \"disc_raw\"\noffset = 2350\nexpected = \"0000\"\nreplace = \"0101\"\n"),
       ""},
      {"raw sector cross", 9,
       feature_patch("target = \"disc_raw\"\noffset = 2350\nexpected = \"000000\"\nreplace = \"010101\"\n"),
       "disc patch may not cross a sector boundary"},
      {"user sector end", 9, feature_patch("target = \"disc_user\"\noffset = 2047\nexpected = \"00\"\nreplace = \"01\"\n"),
       ""},
      {"user sector cross", 9,
       feature_patch("target = \"disc_user\"\noffset = 2047\nexpected = \"0000\"\nreplace = \"0101\"\n"),
       "disc patch may not cross a sector boundary"},
      {"lba range", 9,
       feature_patch("target = \"disc_user\"\noffset = 8796093022208\nexpected = \"00\"\nreplace = \"01\"\n"),
       "disc patch LBA exceeds runtime index range"},
      {"guest top", 9,
       feature_patch("target = \"main_exe\"\naddress = 4294967292\nexpected = \"00000000\"\nreplace = \"01010101\"\n"), ""},
      {"guest past top", 9,
       feature_patch("target = \"main_exe\"\naddress = 4294967292\nexpected = \"0000000000\"\nreplace = \"0101010101\"\n"),
       "main_exe patch exceeds 32-bit guest address space"},
      {"guest 2^32", 9, feature_patch("target = \"main_exe\"\naddress = 4294967296\nexpected = \"00\"\nreplace = \"01\"\n"),
       "main_exe patch exceeds 32-bit guest address space"},
      {"when_integer gate", 3,
       main_exe("expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 1 }\n"),
       "when_integer requires format_version 4"},
      {"when_integer field", 9,
       main_exe("expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 1, x = 1 }\n"),
       "when_integer has unknown field: x"},
      {"when_integer op", 9,
       main_exe("expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"gte\", value = 1 }\n"),
       "when_integer op must be eq, ne, lt, le, gt, or ge"},
      {"when_integer option", 9,
       main_exe("expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"q\", op = \"eq\", value = 1 }\n"),
       "when_integer must reference a same-feature integer option"},
  };
  // Same loop as for the package rules. Targets are left at the default of ManifestText, which has
  // to contain a valid [[target]].
  for (const PatchCase& c : cases) {
    ModsFixture fixture;
    ManifestText text;
    text.format_version = c.format_version;
    text.tables = c.tables;
    EXPECT_EQ(read_message(fixture, text), c.expected) << c.what;
  }

  // when_integer selectability on an option with step 3.
  const std::string stepped =
      f + "[[option]]\nfeature = \"main\"\nid = \"k\"\nlabel = \"K\"\ntype = \"integer\"\nmin = 0\nmax = 9\nstep = 3\n"
          "default = 0\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
          "replace = \"01\"\n";
  // An equality test must name a value the option can hold, so "ne 4" is refused because 4 is not
  // on the step. An ordering test needs no such value: "ge 4" is accepted and separates 0 and 3
  // from 6 and 9. The operand must still lie within the bounds, so "lt 10" is refused against a
  // maximum of 9.
  const std::pair<std::string, std::string> when_cases[] = {
      {"{ option = \"k\", op = \"ne\", value = 4 }", "when_integer equality value is not selectable"},
      {"{ option = \"k\", op = \"ge\", value = 4 }", ""},
      {"{ option = \"k\", op = \"lt\", value = 10 }", "when_integer value is outside option bounds"},
  };
  for (const auto& [table, expected] : when_cases) {
    ModsFixture fixture;
    ManifestText text;
    // The format version stays at its default, which must be 4 or higher for when_integer to get
    // past its gate.
    text.tables = stepped + "when_integer = " + table + "\n";
    EXPECT_EQ(read_message(fixture, text), expected) << table;
  }
}

// Rules that involve files next to the manifest. Unlike the tables above, all rows share one
// fixture: the payloads are written once, and each row replaces just the manifest beside them.
TEST(ManifestTest, ReportsOverlayPluginAndDerivedDiscRules) {
  const std::string f = kFeature;
  // A well-formed digest that matches none of the files below. It serves as the wrong checksum for
  // overlays and as a filler where the rule under test is a different one.
  const std::string sha(64, 'a');
  // Feature overlays are accepted only if every target carries a disc_sha256, so rows that expect
  // an overlay to read need this target. The "overlay needs disc digest" row uses a target without
  // the digest to show the refusal.
  const std::string disc_target = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + sha + "\"\n";
  ModsFixture fixture;
  // Must be the folder that write_manifest uses when no other name is given, since payload paths
  // are resolved against the manifest's own folder. Were the two to differ, the payload rows would
  // all report a file that cannot be opened.
  const fs::path folder = fixture.base() / "loose";
  // The returned digest goes into the good overlay below, so changing these three bytes needs no
  // edit to a hash.
  const std::string payload_sha = fixture.add_payload(folder, "data/p.bin", {1, 2, 3});
  // Present but without content, to tell the empty payload refusal apart from the one for a
  // missing file.
  fixture.add_payload(folder, "empty.bin", {});
  // One byte is enough. The "derived ok" row declares a digest of 64 a's for it and is accepted,
  // so reading a manifest checks that the asset exists and that its hash is well formed, without
  // comparing the two.
  fixture.add_payload(folder, "patch.vcdiff", {9});
  // A directory with the name of a patch: the path exists, yet the reader must report the asset as
  // missing because it is not a regular file.
  fs::create_directories(folder / "dir.vcdiff");
  // The file has to exist before the next step, as resize_file reports an error for a path that is
  // not there.
  write_file(folder / "huge.bin", "");
  // 268435457 is 256 MiB plus one byte.
  fs::resize_file(folder / "huge.bin", 268435457);  // sparse: the size alone is refused
  // Opens an [[overlay]] owned by "main" and leaves it open, so rest supplies its remaining keys.
  const auto overlay = [&](const std::string& rest) { return f + "[[overlay]]\nfeature = \"main\"\n" + rest; };
  // A complete overlay that is accepted as it stands. The when_feature rows append a single key to
  // it, so any refusal comes from that key. The row with two overlays adds it a second time to
  // show that sharing an offset is allowed.
  const std::string good = "target = \"disc_user\"\noffset = 0\nfile = \"data/p.bin\"\nsha256 = \"" + payload_sha + "\"\n";
  // The three keys that follow the patch path, all valid, for rows whose fault lies in the kind,
  // the path or the asset itself. An output_size of 1 is the smallest value the reader takes, as 0
  // is refused.
  const std::string derived_ok = "patch_sha256 = \"" + sha + "\"\noutput_size = 1\noutput_sha256 = \"" + sha + "\"\n";
  // Here targets has no default, so each row states whether its disc digest is present.
  struct Case {
    const char* what;
    int format_version;
    std::string tables;
    std::string expected;
    std::string targets;
  };
  // The rows also fix the order of overlay checks. "overlay upper hash" names a file that does not
  // exist but reports the hash, so the digest's form is judged before the file is opened. Rows for
  // legacy ownership leave out the [[feature]] table, since having one is what makes a package
  // feature-style; the derived_disc rows do the same, because such packages may not contain that
  // table.
  const std::vector<Case> cases = {
      {"overlay legacy", 9, "[[overlay]]\n", "disc overlays require explicit [[feature]] ownership", disc_target},
      {"overlay feature", 9, f + "[[overlay]]\nfeature = \"x\"\n", "overlay references unknown feature", disc_target},
      {"overlay target", 9, overlay("target = \"disc\"\n"), "overlay target must be disc_raw or disc_user", disc_target},
      {"overlay offset", 9, overlay("target = \"disc_raw\"\noffset = -1\n"), "overlay offset is negative", disc_target},
      {"overlay path", 9, overlay("target = \"disc_raw\"\noffset = 0\nfile = \"../p.bin\"\n"), "overlay file path is unsafe",
       disc_target},
      {"overlay upper hash", 9,
       overlay("target = \"disc_raw\"\noffset = 0\nfile = \"missing.bin\"\nsha256 = \"" + std::string(64, 'A') + "\"\n"),
       "overlay hashes must be lowercase SHA-256", disc_target},
      {"overlay missing", 9, overlay("target = \"disc_raw\"\noffset = 0\nfile = \"missing.bin\"\nsha256 = \"" + sha + "\"\n"),
       "cannot open " + (folder / "missing.bin").string(), disc_target},
      {"overlay too large", 9,
       overlay("target = \"disc_raw\"\noffset = 0\nfile = \"huge.bin\"\nsha256 = \"" + sha + "\"\n"),
       "archive is too large", disc_target},
      {"overlay empty", 9, overlay("target = \"disc_raw\"\noffset = 0\nfile = \"empty.bin\"\nsha256 = \"" + sha + "\"\n"),
       "overlay payload is empty", disc_target},
      {"overlay checksum", 9, overlay("target = \"disc_raw\"\noffset = 0\nfile = \"data/p.bin\"\nsha256 = \"" + sha + "\"\n"),
       "overlay payload checksum failed", disc_target},
      {"overlay overflow", 9,
       overlay("target = \"disc_raw\"\noffset = 9223372036854775807\nfile = \"data/p.bin\"\nsha256 = \"" + payload_sha +
               "\"\n"),
       "", disc_target},
      {"overlay when_feature gate", 3,
       overlay(good + "when_feature = { package = \"q\", feature = \"b\", enabled = true }\n"),
       "overlay when_feature requires format_version 4", disc_target},
      {"overlay when_feature field", 9,
       overlay(good + "when_feature = { package = \"q\", feature = \"b\", enabled = true, x = 1 }\n"),
       "overlay when_feature has unknown field: x", disc_target},
      {"overlay when_feature id", 9,
       overlay(good + "when_feature = { package = \"Q\", feature = \"b\", enabled = true }\n"),
       "overlay when_feature references an invalid id", disc_target},
      {"overlay needs disc digest", 9, overlay(good), "feature disc overlays require an exact disc_sha256 on every [[target]]",
       "[[target]]\ngame_id = \"*\"\n"},
      {"no overlays, no digest", 9, f + "overlay = []\n", "", "[[target]]\ngame_id = \"*\"\n"},
      {"two overlays same offset", 9, overlay(good) + "[[overlay]]\nfeature = \"main\"\n" + good, "", disc_target},
      {"plugin legacy", 9, "[[plugin]]\n", "plugins require explicit [[feature]] ownership", disc_target},
      {"plugin gate", 4, f + "[[plugin]]\n", "plugins require format_version 5", disc_target},
      {"plugin feature", 9, f + "[[plugin]]\nfeature = \"x\"\nid = \"p\"\n", "plugin references unknown feature", disc_target},
      {"plugin id", 9, f + "[[plugin]]\nfeature = \"main\"\nid = \"P\"\n", "invalid plugin id", disc_target},
      {"plugin netplay", 9, f + "[[plugin]]\nfeature = \"main\"\nid = \"p\"\nnetplay = \"Input\"\n",
       "plugin netplay must be \"local_view\", \"input\" or \"host_output\"", disc_target},
      {"derived feature-style", 9, f + "[[derived_disc]]\npatch = \"patch.vcdiff\"\n" + derived_ok,
       "derived_disc is a legacy conversion artifact and may not be used by feature-style packages", disc_target},
      {"derived kind", 9, "[[derived_disc]]\nkind = \"xdelta\"\npatch = \"patch.vcdiff\"\n" + derived_ok,
       "derived_disc kind must be vcdiff", disc_target},
      {"derived path", 9, "[[derived_disc]]\npatch = \"/patch.vcdiff\"\n" + derived_ok, "derived_disc patch path is unsafe",
       disc_target},
      {"derived hashes", 9,
       "[[derived_disc]]\npatch = \"patch.vcdiff\"\npatch_sha256 = \"x\"\noutput_size = 1\noutput_sha256 = \"" + sha + "\"\n",
       "derived_disc hashes must be lowercase SHA-256", disc_target},
      {"derived size", 9,
       "[[derived_disc]]\npatch = \"patch.vcdiff\"\npatch_sha256 = \"" + sha + "\"\noutput_size = 0\noutput_sha256 = \"" +
           sha + "\"\n",
       "derived_disc output_size must be positive", disc_target},
      {"derived folder", 9, "[[derived_disc]]\npatch = \"dir.vcdiff\"\n" + derived_ok,
       "derived_disc patch asset is missing: dir.vcdiff", disc_target},
      {"derived ok", 9, "[[derived_disc]]\npatch = \"patch.vcdiff\"\n" + derived_ok, "", disc_target},
  };
  // No fixture is created here, because a new one would lack the payload files prepared above.
  for (const Case& c : cases) {
    ManifestText text;
    text.format_version = c.format_version;
    text.targets = c.targets;
    text.tables = c.tables;
    EXPECT_EQ(read_message(fixture, text), c.expected) << c.what;
  }
}

// Checks what the reader stores, mainly the values it supplies itself when a key is absent or
// written in another form. The first half reads a package with an explicit feature, the second a
// legacy one.
TEST(ManifestTest, FillsThePackageFromAGoodManifest) {
  ModsFixture fixture;
  ManifestText text;
  // Gives a URL without a name for it, so that the reader has to supply the name.
  text.top = "source_url = \"https://example.invalid/x\"\n";
  // Three patches, of which the middle one alone sets order. The first uses the target "disc" and
  // a guard written with a space and an underscore.
  text.tables = std::string(kFeature) + kIntOption +
                "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"p\"\n"
                "[[patch]]\nfeature = \"main\"\ntarget = \"disc\"\noffset = 0\nexpected = \"00 11_22\"\nreplace = \"010203\"\n"
                "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"
                "order = 7\n"
                "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 4\nexpected = \"00\"\nreplace = \"01\"\n";
  ModPackage package;
  // ASSERT, because the checks below index into lists that would be empty or partly filled after a
  // refusal.
  ASSERT_EQ(read_message(fixture, text, &package), "");
  EXPECT_EQ(package.source_name, "Project page");
  // The directory is the folder holding the manifest, not the path of the manifest file.
  EXPECT_EQ(package.directory, fixture.base() / "loose");
  // Size checks that guard an index use ASSERT: a shorter vector would otherwise be read past its
  // end.
  ASSERT_EQ(package.options.size(), 2u);
  EXPECT_EQ(package.options[1].default_value, "false");  // a TOML boolean is not a boolean default text
  ASSERT_EQ(package.patches.size(), 3u);
  // "disc" is accepted as another spelling of the raw disc target, so the stored target is the
  // canonical one.
  EXPECT_EQ(package.patches[0].target, kModTargetDiscRaw);
  // Spaces and underscores between hex digits are dropped, so "00 11_22" gives three bytes, the
  // same length as its replacement "010203".
  EXPECT_EQ(package.patches[0].expected, (ModBytes{0x00, 0x11, 0x22}));
  // A patch without an order takes its position in the manifest, counted from 0.
  EXPECT_EQ(package.patches[0].order, 0);
  EXPECT_EQ(package.patches[1].order, 7);
  // The third patch gets 2, its own position, and not 8: an explicit order on one patch does not
  // shift the numbering of those after it.
  EXPECT_EQ(package.patches[2].order, 2);
  ASSERT_EQ(package.plugins.size(), 1u);
  // Without a netplay key none of the three flags is set. Adding them up tests all three in one
  // comparison.
  EXPECT_EQ(package.plugins[0].local_view + package.plugins[0].input + package.plugins[0].host_output, 0);

  // A legacy manifest synthesizes its one feature and takes options without a feature key.
  ManifestText legacy;
  // No [[feature]] table and no feature key on the option, which is what makes the reader treat
  // the package as legacy.
  legacy.tables = "[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n";
  // The same package object is filled again. read_message assigns it as a whole, so the option and
  // patches of the first manifest do not remain.
  ASSERT_EQ(read_message(fixture, legacy, &package), "");
  ASSERT_EQ(package.features.size(), 1u);
  EXPECT_EQ(package.features[0].id, "legacy");
  EXPECT_EQ(package.features[0].legacy, 1);
  // The option is tied to the synthesized feature by its id, so code that looks options up by
  // feature works the same for legacy packages.
  EXPECT_EQ(package.options[0].feature, "legacy");
}

// Package identity and files that cannot be read at all. The first half goes through read_message;
// the second calls the reader directly, because it needs the full message or passes no error
// string.
TEST(ManifestTest, RefusesIdsVersionsAndUnreadableFiles) {
  ModsFixture fixture;
  // 96 characters are accepted and 97 refused, which pins the length limit. The other rows show
  // that an id may not begin or end with a dot or contain capitals.
  const std::pair<std::string, std::string> ids[] = {
      {std::string(96, 'a'), ""}, {std::string(97, 'a'), "invalid package id"}, {".a", "invalid package id"},
      {"a.", "invalid package id"}, {"Abc", "invalid package id"}};
  for (const auto& [id, expected] : ids) {
    ManifestText text;
    text.id = id;
    EXPECT_EQ(read_message(fixture, text), expected) << id;
  }
  // The version becomes a folder name: it must stay one plain path component.
  for (const std::string version : {"1.2", "1.0.0-../../x", "1.0.0-a/b", "1.0.0-a\\b"}) {
    // "1.2" fails for lack of a third number. The others begin with a complete 1.0.0, so it is the
    // separator in the part after the dash that gets them refused.
    ManifestText text;
    text.version = version;
    EXPECT_EQ(read_message(fixture, text), "invalid semantic version") << version;
  }
  // Every other field keeps its valid default, so the empty name is the one thing left to report.
  ManifestText name;
  name.name = "";
  EXPECT_EQ(read_message(fixture, name), "package name is empty");

  ModPackage package;
  std::string error;
  // The folder does not exist either. The failure to open the file must come back as a refusal
  // that names the path, like any other, and not as an exception.
  EXPECT_FALSE(ModPackageManager::read_manifest(fixture.base() / "none" / "manifest.toml", package, &error));
  EXPECT_EQ(error.rfind((fixture.base() / "none" / "manifest.toml").string() + ": ", 0), 0u);
  // The array is never closed, so this fails in the TOML parser before any manifest rule is looked
  // at.
  const fs::path broken = fixture.write_manifest("format_version = [", "broken");
  // The error pointer is optional: with nullptr the refusal must still arrive through the return
  // value.
  EXPECT_FALSE(ModPackageManager::read_manifest(broken, package, nullptr));
  // The quote is byte 0 and 0xFF is byte 1, which is the offset the message has to give. 0xFF
  // cannot occur anywhere in valid UTF-8.
  const fs::path not_utf8 = fixture.write_manifest("'\xFF'", "not_utf8");
  EXPECT_FALSE(ModPackageManager::read_manifest(not_utf8, package, &error));
  // Compares the whole text, in which the path appears twice: once as the usual prefix and once
  // after the arrow on the second line.
  EXPECT_EQ(error, not_utf8.string() + ": [error] invalid UTF-8 at byte offset 1: a TOML document must be UTF-8\n --> " +
                       not_utf8.string());
}
