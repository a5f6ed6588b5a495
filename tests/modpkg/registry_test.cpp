// Plugin, resolver and preparer registries; media preparation; donor media.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "diag/launch_timings.h"
#include "modpkg/donor_internal.h"
#include "modpkg/modpkg.h"
#include "tests/modpkg/mods_fixture.h"

using namespace VarnlodeV4;
using namespace mods_test;

namespace {

// The two boot stubs return different numbers so that they stay distinct functions. The registry
// test compares the stored pointer, which tells whether the first or the second registration was
// kept.
int boot_a() { return 1; }
int boot_b() { return 2; }
void nothing() {}
void hook(GuestContext*, uint32_t) {}
int32_t skip(GuestContext*, uint32_t) { return 1; }

}  // namespace

// The registries are reached through free functions and nothing here clears them, so whatever this
// test adds stays for the rest of the process. The ids start with "reg." to keep clear of those
// used by the other tests. Later lines also depend on earlier ones: a duplicate is refused only
// because the first registration above it succeeded.
TEST(PluginRegistryTest, ChecksIdsSlotsAndHookAddresses) {
  // Ids are refused when empty, longer than 96 characters, starting or ending with a dot, or
  // holding an uppercase letter or a space. The 97-character id is one past the limit; the
  // 96-character one below is accepted.
  for (const std::string& bad : {std::string(), std::string(97, 'a'), std::string(".a"), std::string("a."),
                                 std::string("A"), std::string("a b")}) {
    EXPECT_FALSE(mods_plugin_set_boot(bad, boot_a)) << bad;
    EXPECT_FALSE(mods_plugin_add_entry_before(bad, 0x80010000, hook)) << bad;
  }
  // This entry point takes a C string, so a null id has to be turned down before a std::string is
  // built from it.
  EXPECT_FALSE(mods_register_boot_callback(nullptr, boot_a));
  EXPECT_TRUE(mods_register_boot_callback(std::string(96, 'r').c_str(), boot_a));
  EXPECT_TRUE(mods_plugin_set_boot("reg.a", boot_a));
  // A filled boot slot is not overwritten. The call reports false and the lookup below still finds
  // boot_a.
  EXPECT_FALSE(mods_plugin_set_boot("reg.a", boot_b));
  EXPECT_EQ(mods_plugin_entry("reg.a").boot, boot_a);
  EXPECT_TRUE(mods_plugin_set_vblank("reg.a", nothing));
  EXPECT_TRUE(mods_plugin_set_restore("reg.a", nothing));
  EXPECT_FALSE(mods_plugin_set_vblank("reg.a", nullptr));

  // Clearing the top three address bits turns 0x80010000 into 0x00010000, so the override on the
  // next line lands on the same place. Before hooks and overrides of one plugin share that single
  // slot per address, while a different plugin may hook it as well.
  EXPECT_TRUE(mods_plugin_add_entry_before("reg.a", 0x80010000, hook));
  EXPECT_FALSE(mods_plugin_add_entry_override("reg.a", 0x00010000, skip));  // same physical address
  EXPECT_FALSE(mods_plugin_add_entry_before("reg.a", 0, hook));
  EXPECT_TRUE(mods_plugin_add_entry_override("reg.b", 0x00010000, skip));  // another plugin may

  // Replacement hooks use their own address range. 0x8F000000 becomes physical 0x0F000000, and
  // 0x0FFFFFFC is the last aligned word below 0x10000000. Unlike entry hooks, such an address
  // belongs to one plugin, so reg.b cannot claim 0x0F000000 through 0xAF000000.
  EXPECT_TRUE(mods_plugin_add_replacement_hook("reg.a", 0x8F000000, hook));
  EXPECT_TRUE(mods_plugin_add_replacement_hook("reg.a", 0x0FFFFFFC, hook));
  EXPECT_FALSE(mods_plugin_add_replacement_hook("reg.b", 0xAF000000, hook));  // taken through another segment
  // One address for each refusal: 0x80010000 is physical 0x00010000, far below the range;
  // 0x8F000002 is not word aligned; 0x10000000 is just past the end; and 0xCF000000 is in none of
  // the three segments used above.
  for (const uint32_t bad : {0x80010000u, 0x8F000002u, 0x10000000u, 0xCF000000u})
    EXPECT_FALSE(mods_plugin_add_replacement_hook("reg.a", bad, hook)) << bad;
  // The address is stored in physical form, so code that compares against this list has to strip
  // the segment bits first.
  EXPECT_EQ(mods_plugin_replacement_hooks("reg.a")[0].address, 0x0F000000u);

  // The third argument plays no part in the duplicate test. The next call names the same physical
  // address with another value there and is still refused for reg.a, though reg.b may have its own
  // hook at that address.
  EXPECT_TRUE(mods_plugin_add_instruction_hook("reg.a", 0x80010000, 0x24020001, hook));
  EXPECT_FALSE(mods_plugin_add_instruction_hook("reg.a", 0xA0010000, 0, hook));
  EXPECT_TRUE(mods_plugin_add_instruction_hook("reg.b", 0xA0010000, 0, hook));
  // 0x80010002 is not word aligned, 0x80800000 is physical 0x00800000 and already too high, and
  // 0xC0000000 is outside the segments accepted above.
  for (const uint32_t bad : {0x80010002u, 0x80800000u, 0xC0000000u})
    EXPECT_FALSE(mods_plugin_add_instruction_hook("reg.c", bad, 0, hook)) << bad;
  EXPECT_EQ(mods_plugin_instruction_hooks("reg.a")[0].address, 0x00010000u);
  // Asking for the hooks of an unknown id gives an empty list, so callers need no separate
  // existence check.
  EXPECT_TRUE(mods_plugin_entry_hooks("none").empty());

  // Only a restore callback, or only instruction hooks: registered but not listed.
  EXPECT_TRUE(mods_plugin_set_restore("reg.restore", nothing));
  EXPECT_TRUE(mods_plugin_add_instruction_hook("reg.site", 0x80020000, 0, hook));
  EXPECT_TRUE(mods_plugin_registered("reg.restore"));
  EXPECT_TRUE(mods_plugin_registered("reg.site"));
  EXPECT_FALSE(mods_plugin_registered("reg.none"));
  // The list is taken after the registrations above. Counting, rather than searching, also shows
  // that reg.a appears once although it holds callbacks and several kinds of hook.
  const std::vector<std::string> ids = mods_registered_plugin_ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "reg.restore"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "reg.site"), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "reg.a"), 1);
  // This test does not register psx.bezel, so the id has to come from code linked into the test
  // program.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "psx.bezel"), 1);

  const auto preparer = [](const ModMediaRequest&, ModMediaOutputs&, std::string&) { return true; };
  // The second function is optional, as the null here shows, but the first is not: reg.prep2 is
  // refused although it supplies a second one.
  EXPECT_TRUE(mods_register_media_preparer("reg.prep", preparer, nullptr));
  EXPECT_FALSE(mods_register_media_preparer("reg.prep", preparer, nullptr));
  EXPECT_FALSE(mods_register_media_preparer("reg.prep2", nullptr, preparer));
  // Resolver ids follow the same lowercase rule. The generic lambda accepts whatever arguments the
  // resolver type passes, so the id is the sole reason for this refusal; the next line pairs a
  // good id with a null function.
  EXPECT_FALSE(mods_register_builtin_resolver("Bad", [](auto&&...) { return true; }));
  EXPECT_FALSE(mods_register_builtin_resolver("reg.none", nullptr));
}

// One manager goes through the whole sequence, and each stage removes the cause of the previous
// failure: no preparer, no input chosen, bad outputs, success, then a preparer that reports
// failure. The order matters, because each expected message depends on the earlier checks passing.
TEST(MediaPreparationTest, CommitsOutputsOnlyWhenEveryPreparerSucceeds) {
  ModsFixture fixture;
  // Only the shape of this digest matters. The test never creates /imports/out.bin, and
  // preparation still succeeds, so prepare_media does not check the output's contents here.
  const std::string sha(64, 'a');
  ManifestText prep;
  prep.id = "prep.pack";
  prep.name = "Prep Pack";
  prep.top = "prepare = \"test.prep\"\n";
  // f1 has a required input, an optional input and a required output with size and digest. f2 has
  // one plain resource without either, and "off" is not enabled by default, so the preparer must
  // not be called for it.
  prep.tables = "[[feature]]\nid = \"f1\"\nname = \"F1\"\ndefault_enabled = true\n"
                "[[feature]]\nid = \"f2\"\nname = \"F2\"\ndefault_enabled = true\n"
                "[[feature]]\nid = \"off\"\nname = \"Off\"\n"
                "[[resource]]\nfeature = \"f1\"\nid = \"disc\"\nlabel = \"Donor disc\"\ninput_only = true\nrequired = true\n"
                "[[resource]]\nfeature = \"f1\"\nid = \"extra\"\nlabel = \"Extra\"\ninput_only = true\n"
                "[[resource]]\nfeature = \"f1\"\nid = \"out\"\nlabel = \"Output\"\nrequired = true\nsize = 4\nsha256 = \"" +
                sha + "\"\n"
                "[[resource]]\nfeature = \"f2\"\nid = \"plain\"\nlabel = \"Plain\"\n";
  fixture.add_package("installed", prep);
  // The same package aimed at another game, with a preparer that is never registered. If the
  // target check let it through, the successful run further down would fail on the missing
  // preparer.
  ManifestText elsewhere = prep;
  elsewhere.id = "other.game";
  elsewhere.top = "prepare = \"missing.prep\"\n";
  elsewhere.targets = "[[target]]\ngame_id = \"SCES-1\"\n";
  fixture.add_package("installed", elsewhere);
  ModPackageManager manager(fixture.root());
  ASSERT_TRUE(manager.scan_packages());
  ASSERT_TRUE(manager.ignored_messages.empty()) << manager.ignored_messages[0];

  std::string error;
  // At this point test.prep is unregistered and the required disc is also unselected. The message
  // shows that the preparer is looked up before the inputs are checked.
  EXPECT_FALSE(manager.prepare_media("SLUS-1", "/disc.cue", "/imports", &error, false));
  EXPECT_EQ(error, "Prep Pack: media preparer is not installed");

  // Static storage lets the lambda use these without captures and keeps them valid after the test
  // body ends, since the preparer stays registered.
  static std::vector<std::string> calls;
  static ModMediaOutputs next_outputs;
  static bool next_result = true;
  ASSERT_TRUE(mods_register_media_preparer(
      "test.prep",
      [](const ModMediaRequest& request, ModMediaOutputs& outputs, std::string& reason) {
        // Each call is written down as feature:folder followed by " id=path" for each input, so
        // one string comparison covers the feature, the folder, the inputs and their order.
        std::string line = request.feature + ":" + request.program_folder.string();
        for (const auto& [id, path] : request.inputs) line += " " + id + "=" + path.string();
        calls.push_back(line);
        // f2 returns no outputs at all. That is accepted because its resource is not marked
        // required.
        if (request.feature == "f1") outputs = next_outputs;
        // The reason is filled in even when the call succeeds. The refusals below then show that
        // it is ignored on success, since their messages come from the output checks instead.
        reason = "no luck";
        return next_result;
      },
      nullptr));
  EXPECT_FALSE(manager.prepare_media("SLUS-1", "/disc.cue", "/imports", &error, false));
  EXPECT_EQ(error, "Prep Pack: select Donor disc");

  write_file(fixture.base() / "donor.bin", "x");
  ASSERT_TRUE(manager.select_feature_resource("prep.pack", "f1", "disc", fixture.base() / "donor.bin", &error));
  const ModSelectionMap before = manager.selection;
  // With the preparer returning true, its outputs are still checked. "disc" is an input, "plain"
  // belongs to f2 and has no size or digest, "nothing" is not declared, and an empty result leaves
  // out the required "out".
  const std::pair<ModMediaOutputs, std::string> refusals[] = {
      {{{"disc", "/x"}}, "preparer returned an undeclared or unverified output"},
      {{{"plain", "/x"}}, "preparer returned an undeclared or unverified output"},
      {{{"nothing", "/x"}}, "preparer returned an undeclared or unverified output"},
      {{}, "Prep Pack: preparer omitted Output"},
  };
  for (const auto& [outputs, expected] : refusals) {
    next_outputs = outputs;
    EXPECT_FALSE(manager.prepare_media("SLUS-1", "/disc.cue", "/imports", &error, false));
    EXPECT_EQ(error, expected);
    // The f1 record exists because a disc was selected for it above. A refused run must leave no
    // trace of an output in it.
    EXPECT_EQ(manager.selection.at("prep.pack").features.at("f1").resources.count("out"), 0u);
  }
  // The last argument asks for the second function given at registration, which is null here. No
  // preparer supplies a reason, so the message is just the package name prefix.
  EXPECT_FALSE(manager.prepare_media("SLUS-1", "/disc.cue", "/imports", &error, true));  // no alternate
  EXPECT_EQ(error, "Prep Pack: ");

  // The refused runs above also called the preparer, so the record is emptied before the exact
  // comparison.
  calls.clear();
  next_outputs = {{"out", "/imports/out.bin"}};
  ASSERT_TRUE(manager.prepare_media("SLUS-1", "/disc.cue", "/imports", &error, false)) << error;
  // Unselected optional inputs are passed with an empty path, hence "extra=" at the end. The
  // output resource is not listed among the inputs, f2 has none to list, and "off" does not
  // appear.
  const std::vector<std::string> expected_calls = {
      "f1:" + fixture.base().string() + " disc=" + (fixture.base() / "donor.bin").string() + " extra=",
      "f2:" + fixture.base().string()};
  EXPECT_EQ(calls, expected_calls);
  EXPECT_EQ(manager.selection.at("prep.pack").features.at("f1").resources.at("out"), "/imports/out.bin");
  // Storing a prepared output does not count as a choice by the user, so f1 keeps following its
  // manifest default.
  EXPECT_EQ(manager.selection.at("prep.pack").features.at("f1").explicit_choice, 0);
  // Each preparer call is timed inside the whole preparation.
  HostLaunchTiming timings[3];
  // The snapshot holds the newest entries, oldest first. A scope is recorded when it ends, so the
  // two preparer calls come before the preparation that encloses them, and index 2 is the parent
  // of the other two.
  ASSERT_EQ(diag_launch_timings_snapshot(timings, 3, nullptr, nullptr), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(timings[i].stage, static_cast<uint32_t>(LaunchStage::media_provider));
    EXPECT_STREQ(timings[i].package, "prep.pack");
    EXPECT_EQ(timings[i].ok, 1u);
    EXPECT_EQ(timings[i].parent_id, timings[2].scope_id);
  }
  EXPECT_STREQ(timings[0].feature, "f1");
  EXPECT_STREQ(timings[1].feature, "f2");
  EXPECT_EQ(timings[2].stage, static_cast<uint32_t>(LaunchStage::prepare_resources));
  EXPECT_EQ(timings[2].ok, 1u);

  // Now the preparer's own reason is used. The failure is marked both on its timing entry and on
  // the enclosing preparation.
  next_result = false;
  EXPECT_FALSE(manager.prepare_media("SLUS-1", "/disc.cue", "/imports", &error, false));
  EXPECT_EQ(error, "Prep Pack: no luck");
  ASSERT_EQ(diag_launch_timings_snapshot(timings, 2, nullptr, nullptr), 2u);
  EXPECT_EQ(timings[0].stage, static_cast<uint32_t>(LaunchStage::media_provider));
  EXPECT_EQ(timings[0].ok, 0u);
  EXPECT_EQ(timings[1].stage, static_cast<uint32_t>(LaunchStage::prepare_resources));
  EXPECT_EQ(timings[1].ok, 0u);
}

namespace {

// A disc of 2048-byte (or raw) sectors held in memory.
struct FakeDisc {
  // Indexed by sector number. Each entry is a full 2352-byte sector with 16 leading bytes before
  // the 2048 bytes of user data, and the vector's length doubles as the lead-out position.
  std::vector<std::array<uint8_t, 2352>> raw;
  // When set, raw reads fail as they would for an image that stores only user data, which makes
  // the reader fall back to read_sector.
  bool cooked = false;
  int tracks = 1;
  // Returned as the pregap start for whichever track is asked about, so it has meaning only when
  // tracks is 2.
  uint32_t track2 = 0;
  bool read_raw_sector(uint32_t lba, uint8_t* out) {
    if (cooked || lba >= raw.size()) return false;
    std::memcpy(out, raw[lba].data(), 2352);
    return true;
  }
  // Skips the 12 sync bytes and 4 header bytes. The caller therefore never sees the mode byte on
  // this path.
  bool read_sector(uint32_t lba, uint8_t* out) {
    if (lba >= raw.size()) return false;
    std::memcpy(out, raw[lba].data() + 16, 2048);
    return true;
  }
  int track_count() const { return tracks; }
  uint32_t track_pregap_start(int) const { return track2; }
  uint32_t track_start(int) const { return 0; }
  int track_is_audio(int) const { return 0; }
  uint32_t leadout_lba() const { return static_cast<uint32_t>(raw.size()); }
};

// The number of sectors stored and the volume size written in the descriptor are separate
// arguments, so a test can make them disagree.
FakeDisc iso_disc(uint32_t sectors, uint32_t volume) {
  FakeDisc disc;
  disc.raw.resize(sectors);
  for (uint32_t lba = 0; lba < sectors; ++lba) {
    // Each sector is filled with the low byte of its own number, so a misplaced sector shows up in
    // the data. Byte 15 is then set to 1, the mode byte of a data sector.
    disc.raw[lba].fill(static_cast<uint8_t>(lba));
    disc.raw[lba][15] = 1;
  }
  // ISO9660 keeps its primary volume descriptor in sector 16. It is cleared first because the fill
  // above left 16 in each byte.
  uint8_t* pvd = disc.raw[16].data() + 16;
  std::memset(pvd, 0, 2048);
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  // The logical block size 2048 is 0x0800, stored little-endian as 00 08 and then big-endian as 08
  // 00.
  pvd[128] = 0x00;
  pvd[129] = 0x08;
  pvd[130] = 0x08;
  pvd[131] = 0x00;
  // The volume size is also stored in both byte orders, the second copy mirrored from the end of
  // the field. For 20 sectors the low byte 0x14 goes to offsets 80 and 87.
  for (int i = 0; i < 4; ++i) {
    pvd[80 + i] = static_cast<uint8_t>(volume >> (8 * i));
    pvd[87 - i] = static_cast<uint8_t>(volume >> (8 * i));
  }
  return disc;
}

// Returns the error text, or an empty string on success, and checks on the way that a message is
// set exactly when verification fails. Callers that do not need the bytes get a local sink.
std::string verify(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha,
                   ModSharedBytes* bytes = nullptr) {
  std::string error;
  ModSharedBytes ignored;
  const bool ok = mod_verify_donor_media(path, format, size, sha, bytes ? bytes : &ignored, &error);
  EXPECT_EQ(ok, error.empty());
  return error;
}

}  // namespace

TEST(DonorMediaTest, VerifiesFilesAndCartridges) {
  ModsFixture fixture;
  const std::vector<uint8_t> file = {1, 2, 3, 4, 5};
  write_bytes(fixture.base() / "f.bin", file);
  const std::string sha = sha256_text(file);
  ModSharedBytes bytes;
  EXPECT_EQ(verify(fixture.base() / "f.bin", "file", 5, sha, &bytes), "");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(*bytes, file);
  // Size and digest are checked for form before the file is compared. Zero is refused, 0x20000001
  // is one byte over 512 MiB, and the digest must be lowercase hex.
  EXPECT_EQ(verify(fixture.base() / "f.bin", "file", 0, sha), "invalid donor size or SHA-256");
  EXPECT_EQ(verify(fixture.base() / "f.bin", "file", 0x20000001, sha), "invalid donor size or SHA-256");
  std::string upper = sha;
  upper[0] = 'A';
  EXPECT_EQ(verify(fixture.base() / "f.bin", "file", 5, upper), "invalid donor size or SHA-256");
  EXPECT_EQ(verify(fixture.base() / "f.bin", "file", 6, sha), "donor file size does not match");
  // Size matches and the digest is well formed, so this reaches the comparison of the contents.
  // The line before stops earlier, at the size.
  EXPECT_EQ(verify(fixture.base() / "f.bin", "file", 5, std::string(64, '0')), "donor SHA-256 does not match");
  EXPECT_EQ(verify(fixture.base() / "f.bin", "folder", 5, sha), "unsupported donor media format");
  EXPECT_FALSE(verify(fixture.base() / "none.bin", "file", 5, sha).empty());
  EXPECT_EQ(verify(fixture.base() / "none.bin", "psx-disc", 5, sha), "cannot open donor disc");
  EXPECT_EQ(verify(fixture.base() / "f.bin", "psx-disc", 5, sha), "cannot read donor volume sector")
      << "five bytes open as an image without a whole sector";

  // The declared size equals the file size in both cases, so the ROM rule itself refuses them: 63
  // bytes is one short of the 64 accepted below, and 66 is not a whole number of 32-bit words.
  for (const size_t size : {size_t{63}, size_t{66}}) {
    write_bytes(fixture.base() / "rom.n64", std::vector<uint8_t>(size, 0x80));
    EXPECT_EQ(verify(fixture.base() / "rom.n64", "n64-rom", size, sha), "invalid N64 ROM size") << size;
  }
  std::vector<uint8_t> swapped(64, 0);
  // These are the bytes 80 37 12 40 of a big-endian ROM with each pair swapped.
  const uint8_t header[4] = {0x37, 0x80, 0x40, 0x12};
  std::memcpy(swapped.data(), header, 4);
  // A marker outside the first four bytes: it has to move from offset 10 to 11, which shows that
  // the whole file is converted.
  swapped[10] = 0xAB;
  std::vector<uint8_t> big_endian = swapped;
  for (size_t i = 0; i < big_endian.size(); i += 2) std::swap(big_endian[i], big_endian[i + 1]);
  write_bytes(fixture.base() / "rom.n64", swapped);
  // The digest is taken over the big-endian form, not over the file as stored, and the returned
  // bytes are in that form too.
  EXPECT_EQ(verify(fixture.base() / "rom.n64", "n64-rom", 64, sha256_text(big_endian), &bytes), "");
  EXPECT_EQ(*bytes, big_endian);
  // The header now starts 12 80, which fits no known byte order. The check comes before hashing,
  // so the unrelated digest does no harm.
  swapped[0] = 0x12;
  write_bytes(fixture.base() / "rom.n64", swapped);
  EXPECT_EQ(verify(fixture.base() / "rom.n64", "n64-rom", 64, sha), "unrecognized N64 ROM byte order");
}

TEST(DonorMediaTest, ReadsTheDataTrackOfADisc) {
  FakeDisc disc = iso_disc(20, 20);
  const ModBytes volume = mods_read_donor_volume(disc, 20 * 2048);
  ASSERT_EQ(volume.size(), 20u * 2048);
  EXPECT_EQ(volume[2048 * 3], 3);
  disc.cooked = true;  // the 2048-byte read path gives the same bytes
  EXPECT_EQ(mods_read_donor_volume(disc, 20 * 2048), volume);

  // Takes the disc by value so each case works on its own copy. An empty result means that nothing
  // was thrown; an exception of another type escapes and fails the test.
  const auto message = [](FakeDisc d, uint64_t size) {
    try {
      mods_read_donor_volume(d, size);
    } catch (const DonorError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  // With 16 sectors left the last one is number 15, so the descriptor in sector 16 cannot be read.
  // The requested size matches the shortened disc, which rules out a size mismatch as the cause.
  FakeDisc truncated = iso_disc(20, 20);
  truncated.raw.resize(16);
  truncated.cooked = true;
  EXPECT_EQ(message(truncated, 16 * 2048), "cannot read donor volume sector");
  // The second track begins at sector 16, so the data track holds 16 sectors and agrees with the
  // requested size. The descriptor still claims 20, and that is the mismatch.
  FakeDisc short_track = iso_disc(20, 20);
  short_track.tracks = 2;
  short_track.track2 = 16;
  EXPECT_EQ(message(short_track, 16 * 2048), "donor data-track size does not match");
  // Here the requested size fits the disc but the descriptor says 19 sectors. In the next line
  // disc and descriptor agree on 20 and the request for 21 is wrong.
  EXPECT_EQ(message(iso_disc(20, 19), 20 * 2048), "donor data-track size does not match");
  EXPECT_EQ(message(iso_disc(20, 20), 21 * 2048), "donor data-track size does not match");
  FakeDisc audio = iso_disc(20, 20);
  // A mode byte of 0 in place of 1. The disc is not cooked, so the reader goes through the raw
  // path where this byte is visible.
  audio.raw[16][15] = 0;
  EXPECT_EQ(message(audio, 20 * 2048), "donor volume contains a non-data sector");
  FakeDisc blank = iso_disc(20, 20);
  // Offset 16 is the first byte of user data, the descriptor type. A value of 2 is not a primary
  // volume descriptor.
  blank.raw[16][16] = 2;
  EXPECT_EQ(message(blank, 20 * 2048), "donor disc is not a 2048-byte ISO9660 volume");
}
