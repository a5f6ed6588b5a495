/*
 * Writes small TOML texts to a scratch bios.toml and checks what the BIOS profile reader makes of
 * them: the fields and defaults of an accepted profile, or the exact error text of a refused one.
 * The fixture plants a licence marker first, so the scratch folder becomes the project root
 * against which relative paths resolve. Its load helper then replaces the same file and reads it
 * again, and its error helper turns the exception into a string that can be compared.
 */
#include <gtest/gtest.h>

#include "config/bios_profile.h"
#include "tests/config/config_files.h"

namespace {

// Ends inside [recompiler], so a test can append further tables to it, while text put in front
// lands in the root table. Hex fields need no prefix: '80000' reads as 0x80000.
const std::string kMinimal =
    "[program]\nname = 'OpenBIOS'\nrom = 'bios/openbios.BIN'\nload_address = '0xBFC00000'\ntext_size = '80000'\n"
    "[recompiler]\nseeds = 'bios/seeds.txt'\n";

class BiosProfileReader : public testing::Test {
 protected:
  // Without this marker the root search would go on to the parent folders, and the expected paths
  // under the scratch folder would depend on what lies there.
  BiosProfileReader() { write_file(dir_.path() / "licenses" / "varnlode-LICENSE", ""); }
  BiosProfile load(const std::string& text) {
    write_file(path_, text);
    return config_load_bios_profile(path_);
  }
  // An accepted text yields "(accepted)", so a refusal that fails to happen shows up as a mismatch
  // with the expected message.
  std::string error_of(const std::string& text) {
    return raised_error([&] { load(text); });
  }
  // Must stay declared before path_, whose initializer calls dir_.path(); members are initialized
  // in declaration order.
  ScratchDir dir_;
  std::filesystem::path path_ = dir_.path() / "bios.toml";
};

TEST_F(BiosProfileReader, MinimalProfileAndDefaults) {
  const BiosProfile p = load(kMinimal);
  EXPECT_EQ(p.profile_path, path_);
  EXPECT_EQ(p.project_root, dir_.path());
  EXPECT_EQ(p.program_name, "OpenBIOS");
  EXPECT_EQ(p.image_path, dir_.path() / "bios" / "openbios.BIN");
  EXPECT_EQ(p.load_address, 0xBFC00000u);
  // The profile gives no entry_pc, so it falls back to the load address.
  EXPECT_EQ(p.entry_pc, 0xBFC00000u);
  EXPECT_EQ(p.text_size, 0x80000u);
  EXPECT_EQ(p.seeds_path, dir_.path() / "bios" / "seeds.txt");
  EXPECT_EQ(p.out_dir_path, dir_.path() / "generated");
  EXPECT_EQ(p.strict, 1);
  // The stem comes from the image file name, not from the program name: openbios.BIN loses its
  // suffix, whatever the case of the suffix.
  EXPECT_EQ(p.out_stem, "openbios");
  EXPECT_TRUE(p.bios_vectors.empty());
  EXPECT_TRUE(p.install_slots.empty());
  EXPECT_EQ(p.shell_entry_phys, 0u);
}

TEST_F(BiosProfileReader, FullProfile) {
  // Holds competing spellings to show which one wins: [program] over [game], and rom over exe. It
  // also mixes hex with and without a prefix, absolute and relative paths, and a backslash as
  // folder separator.
  const BiosProfile p = load(
      "[game]\nname = 'ignored'\n"
      "[program]\nname = 'B'\nid = 'b1'\nexe = '/abs/b.exe'\nrom = 'x\\b.rom'\nload_address = 'bfc00000'\n"
      "entry_pc = '0xBFC00100'\ntext_size = '0x80000'\n"
      "[program.image]\nsha256 = 'abc'\nredistributable = true\n"
      "[recompiler]\nseeds = '/seeds'\nout_dir = 'out'\nstrict = false\n"
      "bios_vectors = []\n"
      "[[recompiler.bios_aliases]]\nram_addr = '0xA0'\ntarget_key = '0x10'\n"
      "[recompiler.address_model]\nnormalize_mask = '0x1fffffff'\n"
      "[[recompiler.address_model.copy]]\nname = 'kernel'\nrom_lo = '0'\nrom_hi = '10'\nram_lo = '500'\n"
      "runtime_base = '0x80000500'\ndispatch_key = 'ram'\nkernel_bless = true\n"
      "[[recompiler.install_slots]]\nram_addr = '0x80001000'\n"
      "[[recompiler.install_slots]]\nram_addr = '0x80002000'\nlen = '8'\nresume = 'none'\n"
      "[recompiler.runtime_exports]\nshell_entry_phys = '0x30000'\ndeliver_event_ret = '0x1234'\n");
  EXPECT_EQ(p.program_name, "B");
  EXPECT_EQ(p.program_id, "b1");
  EXPECT_EQ(p.image_path, dir_.path() / "x" / "b.rom");
  // Only .bin and .exe count as image suffixes, so .rom stays in the stem.
  EXPECT_EQ(p.out_stem, "b.rom");
  EXPECT_EQ(p.entry_pc, 0xBFC00100u);
  EXPECT_EQ(p.image_sha256, "abc");
  EXPECT_EQ(p.image_redistributable, 1);
  EXPECT_EQ(p.seeds_path, std::filesystem::path("/seeds"));
  EXPECT_EQ(p.out_dir_path, dir_.path() / "out");
  EXPECT_EQ(p.strict, 0);
  ASSERT_EQ(p.bios_aliases.size(), 1u);
  EXPECT_EQ(p.bios_aliases[0].target_key, 0x10u);
  ASSERT_EQ(p.copy_regions.size(), 1u);
  // Written as '10' in the profile and read as hex, hence 16 rather than ten.
  EXPECT_EQ(p.copy_regions[0].rom_hi, 0x10u);
  EXPECT_EQ(p.copy_regions[0].dispatch_from_ram, 1);
  EXPECT_EQ(p.copy_regions[0].kernel_bless, 1);
  ASSERT_EQ(p.install_slots.size(), 2u);
  // The first slot gives neither len nor resume and gets the defaults 0x10 and jalr; the second
  // sets both.
  EXPECT_EQ(p.install_slots[0].len, 0x10u);
  EXPECT_EQ(p.install_slots[0].resume, InstallSlotResume::jalr);
  EXPECT_EQ(p.install_slots[1].len, 8u);
  EXPECT_EQ(p.install_slots[1].resume, InstallSlotResume::none);
  EXPECT_EQ(p.shell_entry_phys, 0x30000u);
  EXPECT_EQ(p.deliver_event_ret, 0x1234u);

  // Needs a profile of its own, because the full one already defines bios_vectors as an empty
  // array and TOML does not let [[...]] tables extend that. The index_reg value is 2^32 + 9, and
  // narrowing keeps the low bits, which gives 9.
  const BiosProfile vectors = load(kMinimal +
                                   "[[recompiler.bios_vectors]]\nram_addr = '0xA0'\nindex_reg = 4294967305\n"
                                   "table_rom_addr = '0xBFC10000'\ntable_count = 3\n");
  ASSERT_EQ(vectors.bios_vectors.size(), 1u);
  EXPECT_EQ(vectors.bios_vectors[0].index_reg, 9);
  EXPECT_EQ(vectors.bios_vectors[0].table_ram_addr, 0u);
  // With no [program] block, [game] describes the image, and exe is used when rom is absent.
  // dir/g.Exe loses both folder and suffix, leaving "g".
  EXPECT_EQ(load("[game]\nname = 'G'\nexe = 'dir/g.Exe'\nload_address = '0'\ntext_size = '0'\n"
                 "[recompiler]\nseeds = 's'\n")
                .out_stem,
            "g");
}

TEST_F(BiosProfileReader, Refusals) {
  const std::string p = path_.string();
  struct Case {
    std::string toml;
    std::string message;
  };
  // Several texts have more than one fault, so the messages also fix the order of the checks. The
  // text with only a name lacks load_address too, yet the missing image is reported; 'zz' is
  // reported although [recompiler] is absent as well. A plain runtime value at the root is refused
  // like a [runtime] table. Keywords are case-sensitive, so 'RAM' fails, and the slot address
  // 0x80001abc is printed in upper case. A text_size of '100000000' is 2^32, one past the largest
  // 32-bit value.
  const Case cases[] = {
      {"runtime = 1\n" + kMinimal,
       p + ": a BIOS profile has no [runtime] block — it describes an image, not a preference. "
           "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
           "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
           "kernel-call HLE tier.)"},
      {"[other]\n", p + ": missing [program] (or [game]) block"},
      {"[program]\nname = 'x'\n", p + ": [program] missing 'rom' or 'exe' field"},
      {"[program]\nname = 'x'\nrom = 'r'\nload_address = '0'\ntext_size = '0'\n", p + ": missing [recompiler] block"},
      {"[program]\nname = 'x'\nrom = 'r'\nload_address = '0'\ntext_size = '0'\n[recompiler]\n",
       p + ": [recompiler] missing 'seeds' field"},
      {kMinimal + "[recompiler.address_model]\nnormalize_mask = '0x0FFFFFFF'\n",
       p + ": address_model.normalize_mask must be 0x1FFFFFFF"},
      {kMinimal + "[[recompiler.address_model.copy]]\nname = 'k'\nrom_lo = '0'\nrom_hi = '0'\nram_lo = '0'\n"
                  "runtime_base = '0'\ndispatch_key = 'RAM'\n",
       p + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
      {kMinimal + "[[recompiler.install_slots]]\nram_addr = '0x80001abc'\nresume = 'jump'\n",
       p + ": install_slots 0x80001ABC: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'"},
      {"[program]\nname = 'x'\nrom = 'r'\nload_address = 'zz'\ntext_size = '0'\n",
       "config field 'program.load_address': expected hex string, got 'zz' (no hexadecimal digits to convert)"},
      {"[game]\nname = 'x'\nrom = 'r'\nload_address = '0'\ntext_size = '100000000'\n",
       "config field 'program.text_size': expected hex string, got '100000000' (value out of range)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.toml), c.message);

  // An integer where a hex string is expected fails inside toml11, so only the start of its
  // message is compared. A result of 0 from rfind with position 0 means that the text begins with
  // the given prefix.
  const std::string type_error = error_of("[program]\nname = 'x'\nrom = 'r'\nload_address = 0\ntext_size = '0'\n");
  EXPECT_EQ(type_error.rfind("[error] toml::value::as_string(): bad_cast to string", 0), 0u) << type_error;
  const std::string syntax = error_of("[program\n");
  EXPECT_EQ(syntax.rfind("TOML syntax error in " + p + ": [error]", 0), 0u) << syntax;
  // The opening quote is at offset 0, so the 0xFF byte, which never occurs in UTF-8, is at offset
  // 1.
  EXPECT_EQ(error_of("'\xFF'"), "TOML syntax error in " + p +
                                    ": [error] invalid UTF-8 at byte offset 1: a TOML document must be UTF-8\n --> " + p);

  // The inner handler compares the message and then rethrows; without the rethrow EXPECT_THROW
  // would see no exception and fail.
  EXPECT_THROW(
      {
        try {
          config_load_bios_profile(dir_.path() / "none.toml");
        } catch (const std::runtime_error& error) {
          EXPECT_EQ(std::string(error.what()), "config file not found: " + (dir_.path() / "none.toml").string());
          throw;
        }
      },
      std::runtime_error);
  // A folder passes an existence check but cannot be read as a file. Only the exception type is
  // checked here, not its text.
  std::filesystem::create_directory(dir_.path() / "folder.toml");
  EXPECT_THROW(config_load_bios_profile(dir_.path() / "folder.toml"), std::runtime_error);
}

}  // namespace
