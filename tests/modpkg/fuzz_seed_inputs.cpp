/*
 * Builds two sets of starting inputs in memory: manifest texts joined from string literals, and
 * ZIP archives made by build_test_zip. The manifest pieces are macros, defined and undefined
 * inside their function, so that they can stand between literals and merge with them at compile
 * time. Neither function takes arguments or keeps state of its own.
 */
#include "tests/modpkg/fuzz_seed_inputs.h"

namespace VarnlodeV4::modpkg_test {

// Small manifests that together use every section and key, each in as few
// bytes as a manifest that reads allows: the search's length limit
// (tools/fuzz.sh) is kept just above the longest, and the reader's time
// follows the length.
std::vector<std::string> manifest_seed_texts() {
// Ends with the root table still open, so that a seed can add the top-level key prepare before
// TARGET opens a table.
#define PACKAGE "format_version = 9\nid = \"b\"\nversion = \"1.0.0\"\nname = \"B\"\n"
#define TARGET "[[target]]\ngame_id = \"*\"\n"
// Leaves [[target]] open: text after it has to open a table of its own first, or its keys would
// belong to the target.
#define HEAD PACKAGE TARGET
#define FEATURE "[[feature]]\nid = \"f\"\nname = \"F\"\n"
// Refers to feature "f", so a seed that uses it declares that feature too. Its default "x" is the
// value of its one choice.
#define CHOICE_OPTION                                                                              \
  "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"x\"\n" \
  "[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n"
  // Commas part the seeds and literals without one join, so a lost comma would merge two
  // manifests. The first seed's numbers fit together: default 3 is min -5 plus four steps of 2.
  return {
    "format_version = 9\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n[[target]]\ngame_id = \"*\"\n"
    "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = -5\nmax = 9\nstep = 2\ndefault = 3\n"
    "[[patch]]\ntarget = \"disc\"\noffset = 2350\nexpected = \"0000\"\nreplace = \"0101\"\n"
    "when_integer = { option = \"n\", op = \"ge\", value = 1 }\n",
    "format_version = 9\nid = \"b\"\nversion = \"1.2.3-rc.1\"\nname = \"B\"\nprepare = \"p\"\n"
    "conflicts = [\"c\"]\n[[target]]\ngame_id = \"SLUS-1\"\nexe_sha256 = \"\"\n"
    "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\nchannel = \"developer\"\n" CHOICE_OPTION,
    HEAD FEATURE CHOICE_OPTION
    "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"
    "requires_option = \"c\"\nrequires_value = \"x\"\n",
    HEAD FEATURE CHOICE_OPTION
    "[[requirement]]\nfeature = \"f\"\npackage = \"q\"\nrequires_feature = \"g\"\nwhen = { c = \"x\" }\n",
    HEAD
    "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 4294967295\ndefault = 0\n"
    "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\n"
    "expected = \"00 80 04 3c 00 00 84 34\"\nfields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }]\n",
    HEAD
    "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n"
    "[[patch]]\ntarget = \"main_exe\"\naddress = 8\nexpected = \"00000000\"\n"
    "replace_from = { option = \"n\", encoding = \"u32le\", omit_when_default = true }\n",
    PACKAGE "prepare = \"p\"\n" TARGET FEATURE
    "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ninput_only = true\nshared_source = \"s\"\n"
    "[[plugin]]\nfeature = \"f\"\nid = \"psx.bezel\"\nnetplay = \"input\"\n",
    HEAD FEATURE
    "[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 0\nexpected = \"0000\"\nfields = [{ offset = 1, replace = \"04\" }]\n",
  };
#undef CHOICE_OPTION
#undef FEATURE
#undef HEAD
#undef TARGET
#undef PACKAGE
}

std::vector<TestZip> zip_seed_archives() {
  std::vector<uint8_t> text;
  for (int i = 0; i < 400; ++i) {
    // The lines repeat after 37, or 730 bytes, which leaves deflate matches well inside its
    // window; 400 lines make 7890 bytes.
    const std::string line = "option_" + std::to_string(i % 37) + " = \"value\"\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  // Methods 8 and 0 are ZIP's deflate and stored. The third archive holds one name twice, with
  // different data and methods.
  return {
      build_test_zip({{"manifest.toml", bytes_of("id = \"x\"\nversion = \"1\"\n"), 8}}),
      build_test_zip({{"manifest.toml", text, 8},
                      {"data/", {}, 0},
                      {"data\\x.bin", random_bytes(300, 1), 0},
                      {"big.txt", text, 8},
                      {"empty", {}, 8}},
                     "comment"),
      build_test_zip({{"a.bin", random_bytes(2000, 2), 8}, {"a.bin", bytes_of("again"), 0}}),
  };
}

}  // namespace VarnlodeV4::modpkg_test
