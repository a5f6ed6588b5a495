#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>

#include "diag/hooks/overlay.h"
#include "savestate/hooks/overlay.h"
#include "shard_fixture.h"

namespace {

// Damaged or mismatched cache entries: each refusal leaves the loader's
// message, registers nothing that runs, and the guest call gives the
// interpreter's results.
TEST_F(ShardTest, DamagedOrMismatchedShardsRunInterpreted) {
  struct Case {
    const char* name;
    std::vector<std::string> defines;
    std::string manifest_prefix;          // lines before the function's records
    const char* folder;                   // under the base folder
    uint32_t segment;                     // of the function's entry
    std::function<void(const std::string& so)> damage;
    std::string message;                  // what the last message begins with or holds
    int32_t loaded;                       // overlay_load_shard's result
  };
  const std::string comment129 = "#" + std::string(128, 'x') + "\r\n";
  const Case cases[] = {
      {"truncated library", {}, "", "", 0x80000000,
       [](const std::string& so) { ASSERT_EQ(truncate(so.c_str(), std::filesystem::file_size(so) / 2), 0); },
       "dlopen(", 0},
      {"abi 0x2001D", {"SHARD_ABI=0x2001D"}, "", "", 0x80000000, nullptr,
       "ABI/flavor mismatch in %s: dll=0x2001D runtime=0x2001E", 0},
      {"abi 0x2001F", {"SHARD_ABI=0x2001F"}, "", "", 0x80000000, nullptr,
       "ABI/flavor mismatch in %s: dll=0x2001F runtime=0x2001E", 0},
      {"missing function export", {"NO_FUNCTION"}, "", "", 0x80000000, nullptr,
       "manifest/export mismatch in %s: missing func_%08X -- rejecting whole DLL", 0},
      {"no overlay_init", {"NO_INIT"}, "", "", 0x80000000, nullptr, "no overlay_init in %s", 0},
      {"manifest line of 129 characters", {}, comment129, "", 0x80000000, nullptr, "no/empty manifest %m", 0},
      {"KSEG1 manifest in seg-kuseg", {}, "S A0000000\n", "/seg-kuseg", 0xA0000000, nullptr,
       "manifest %m names segment 0xA0000000, not its directory's 0x00000000 -- DLL left to interpreter", 0},
      {"a pair record the library does not answer", {}, "P 0123456789ABCDEF\n", "", 0x80000000, nullptr,
       "DLL/manifest pair mismatch in %s", 0},
  };
  uint32_t address = 0x80120000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    address += 0x1000;
    const uint32_t entry = (address & 0x1FFFFFFF) | c.segment;
    put_callee(address, 1);
    char name[40];
    std::snprintf(name, sizeof name, "/%08X_00000001.so", address & 0x1FFFFFFF);
    const std::string so = base() + c.folder + name;
    ASSERT_TRUE(build_shard(so, entry, c.defines));
    if (c.damage) c.damage(so);
    const std::string manifest = overlay_shard_sidecar(so, ".ranges");
    write_text(manifest, manifest_for(entry, code_crc(address), c.manifest_prefix));
    overlay_cache_start(root, "game", kConfigHash);

    const Registers expected = interpreted(entry);
    EXPECT_EQ(expected.gpr[2], 24u);
    EXPECT_EQ(overlay_load_shard(so, nullptr), c.loaded);
    std::string message = c.message;
    for (size_t at; (at = message.find("%s")) != std::string::npos;) message.replace(at, 2, so);
    for (size_t at; (at = message.find("%m")) != std::string::npos;) message.replace(at, 2, manifest);
    char function[16];
    std::snprintf(function, sizeof function, "%08X", entry);
    for (size_t at; (at = message.find("%08X")) != std::string::npos;) message.replace(at, 4, function);
    message.resize(std::min<size_t>(message.size(), 255));  // the last message keeps 255 characters
    EXPECT_EQ(std::string(overlay_last_message()).rfind(message, 0), 0u) << overlay_last_message();

    const uint64_t native_before = overlay_switch_counters.dispatch_native;
    EXPECT_EQ(call(entry), expected);
    EXPECT_EQ(overlay_switch_counters.dispatch_native, native_before) << "nothing ran natively";
  }
  EXPECT_EQ(overlay_registered_count(), 0);
}

TEST_F(ShardTest, AcceptedShardRunsNativelyWithTheInterpretersResults) {
  const uint32_t entry = 0x80120000;
  std::string so;
  ASSERT_NO_FATAL_FAILURE(start_with_proven_shard(entry, &so));
  const Registers expected = interpreted(entry);

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const uint64_t native_before = overlay_switch_counters.dispatch_native;
    EXPECT_EQ(call(entry), expected);
    EXPECT_EQ(overlay_switch_counters.dispatch_native, native_before + 1);
  }
  EXPECT_EQ(std::string(overlay_last_message()), "loaded " + so + " -> 1 candidates (0 no-manifest)");
  EXPECT_EQ(overlay_loads(), 1u);
  EXPECT_GE(overlay_candidate_counters.gen_fastpath, 1u) << "the second call needs no CRC";

  // What the last-run report and the self-check read.
  OverlayLoaderStatus status{};
  diag_overlay_hooks.overlay_loader_status_get(&status);
  EXPECT_EQ(status.active, 1);
  EXPECT_EQ(status.valid_count, 1);
  EXPECT_EQ(status.regions_checked, 1);
  EXPECT_EQ(status.last_file_found, 1);
  OverlayDispatchCounters counts{};
  diag_overlay_hooks.overlay_dispatch_counters(&counts);
  EXPECT_EQ(counts.loads, 1u);
  EXPECT_EQ(counts.disp_native, 2u);
  EXPECT_EQ(savestate_overlay_hooks.overlay_registered_count(), 1);

  // What the debug commands return.
  char text[512];
  ASSERT_LT(overlay_native_ring_json(text, sizeof text), sizeof text);
  EXPECT_EQ(std::string(text),
            std::string("{\"native_exec\":1,\"calls_total\":2,\"would_run\":0,\"in_progress\":\"0x00000000\",\"recent\":[") +
                "{\"addr\":\"0x00120000\",\"crc\":\"0x" + hex8(code_crc(entry)) + "\",\"frame\":0,\"seq\":2,\"returned\":1},"
                "{\"addr\":\"0x00120000\",\"crc\":\"0x" + hex8(code_crc(entry)) + "\",\"frame\":0,\"seq\":1,\"returned\":1}]}");
  overlay_candidates_at_json(0xA0120000, text, sizeof text);
  EXPECT_NE(std::string(text).find("\"seg\":\"0x80000000\",\"state\":0,\"nranges\":1"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("\"match\":1"), std::string::npos) << text;
  EXPECT_EQ(overlay_candidates_json(text, 40), 2u);
  EXPECT_STREQ(text, "[]") << "an object that may not fit is left out";
}

TEST_F(ShardTest, CodeThatNoLongerMatchesItsCrcRunsInterpreted) {
  const uint32_t entry = 0x80120000;
  ASSERT_NO_FATAL_FAILURE(start_with_proven_shard(entry));
  EXPECT_EQ(call(entry).gpr[2], 24u);
  ASSERT_EQ(overlay_switch_counters.dispatch_native, 1u);

  // The game loads other code at the same address: the shard's proof fails.
  put_callee(entry, 2);
  psx_mem_mark_code_dirty(entry & 0x1FFFFFFF, 16);
  const Registers expected = interpreted(entry);
  EXPECT_EQ(expected.gpr[2], 48u);
  EXPECT_EQ(call(entry), expected);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 1u);
  EXPECT_GE(overlay_candidate_counters.reval_crc_miss, 1u);
  EXPECT_EQ(overlay_candidate_counters.invalidations, 1u);

  // The original code comes back byte for byte: one CRC check revalidates it.
  put_callee(entry, 1);
  psx_mem_mark_code_dirty(entry & 0x1FFFFFFF, 16);
  EXPECT_EQ(call(entry).gpr[2], 24u);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 2u);
  EXPECT_EQ(overlay_candidate_counters.revalidations, 1u);
}

TEST_F(ShardTest, NativeOffCountsWouldRunAndInterprets) {
  const uint32_t entry = 0x80120000;
  put_callee(entry, 1);
  const std::string so = base() + "/00120000_00000001.so";
  ASSERT_TRUE(build_shard(so, entry));
  write_text(overlay_shard_sidecar(so, ".ranges"), manifest_for(entry, code_crc(entry)));
  setenv("PSX_OVERLAY_NATIVE_OFF", "1", 1);  // the test's own process, read once at start-up
  overlay_cache_start(root, "game", kConfigHash);
  unsetenv("PSX_OVERLAY_NATIVE_OFF");
  EXPECT_EQ(overlay_native_exec_enabled(), 0);
  EXPECT_STREQ(overlay_last_message(), "PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  EXPECT_EQ(call(entry).gpr[2], 24u);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 0u);
  // The dispatcher still asks: the candidate would have run.
  ASSERT_EQ(overlay_load_shard(so, nullptr), 1);
  EXPECT_EQ(overlay_native_try_call(&ctx, entry), 0);
  EXPECT_EQ(overlay_switch_counters.would_run, 1u);
}

TEST_F(ShardTest, ShardsOnlyUnderAnotherCodegenHashAreNamed) {
  std::string other = base();
  const std::string own = other.substr(other.rfind('/') + 1);
  other.replace(other.rfind("7e1a0c18"), 8, "0badc0de");
  ASSERT_TRUE(build_shard(other + "/00120000_00000001.so", 0x80120000));
  overlay_cache_start(root, "game", kConfigHash);
  EXPECT_EQ(overlay_index_count(), 0);
  const std::string expected = "*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/" + own +
                               " but shards exist under gcc/" + other.substr(other.rfind('/') + 1) +
                               ". The autocompile is writing to a DIFFERENT codegen/config hash";
  EXPECT_EQ(std::string(overlay_last_message()).rfind(expected, 0), 0u) << overlay_last_message();
  EXPECT_EQ(call(0x80120000), interpreted(0x80120000));
}

// The loader opens the file itself, not what a link points at, and only
// under the cache root: a publication beside the root, in a folder whose
// name merely begins with the root's, is refused.
TEST_F(ShardTest, OnlyFilesUnderTheCacheRootAreLoaded) {
  const uint32_t entry = 0x80120000;
  put_callee(entry, 1);
  const std::string real = base() + "/real/00120000_00000001.so";
  ASSERT_TRUE(build_shard(real, entry));
  const std::string link = base() + "/00120000_00000001.so";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  write_text(overlay_shard_sidecar(link, ".ranges"), manifest_for(entry, code_crc(entry)));
  const std::string beside = root + "2/00120000_00000002.so";
  ASSERT_TRUE(build_shard(beside, entry));
  write_text(overlay_shard_sidecar(beside, ".ranges"), manifest_for(entry, code_crc(entry)));
  overlay_cache_start(root, "game", kConfigHash);

  EXPECT_EQ(overlay_load_shard(link, nullptr), 0);
  EXPECT_NE(std::string(overlay_last_message()).find("without following links"), std::string::npos)
      << overlay_last_message();
  EXPECT_EQ(overlay_load_shard(beside, nullptr), 0);
  EXPECT_NE(std::string(overlay_last_message()).find("outside the cache root"), std::string::npos)
      << overlay_last_message();
  std::string canonical;
  EXPECT_EQ(overlay_publication_check_path(beside.c_str(), canonical), 0);
  EXPECT_EQ(overlay_publication_load(beside.c_str()), nullptr);
  EXPECT_EQ(overlay_registered_count(), 0);

  // The real file, published under the root, is taken in once.
  OverlayPublication* publication = overlay_publication_load(real.c_str());
  ASSERT_NE(publication, nullptr);
  EXPECT_EQ(overlay_publication_register(publication), 0) << "its folder holds no manifest beside it";
  write_text(overlay_shard_sidecar(real, ".ranges"), manifest_for(entry, code_crc(entry)));
  EXPECT_EQ(overlay_publication_register(overlay_publication_load(real.c_str())), 1);
  OverlayPublication* again = overlay_publication_load(real.c_str());
  ASSERT_NE(again, nullptr) << "the loaded file is shared";
  EXPECT_EQ(overlay_publication_register(again), 0) << "already loaded";
  EXPECT_EQ(call(entry).gpr[2], 24u);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 1u);
}

}  // namespace

namespace {

// A folder holding a shard of another ABI is checked again at every start;
// one whose shards all pass gets its marker.
TEST_F(ShardTest, AbiPreflightLeavesStaleShardsOutUntilTheFolderIsClean) {
  put_callee(0x80120000, 1);
  put_callee(0x80121000, 1);
  const std::string good = base() + "/00120000_00000001.so";
  const std::string stale = base() + "/00121000_00000001.so";
  ASSERT_TRUE(build_shard(good, 0x80120000));
  ASSERT_TRUE(build_shard(stale, 0x80121000, {"SHARD_ABI=0x2001D"}));
  overlay_cache_start(root, "game", kConfigHash);
  EXPECT_EQ(std::string(overlay_last_message()), "abi preflight: rejected 1 stale DLL(s), kept 1 in " + base());
  EXPECT_EQ(overlay_index_count(), 1);
  EXPECT_EQ(overlay_index_entry(0)->path, good);
  const std::string marker = base() + "/.abi_0002001e.ok";
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(std::filesystem::exists(stale)) << "files are never deleted";

  ASSERT_TRUE(build_shard(stale, 0x80121000));  // rebuilt for this ABI
  overlay_cache_start(root, "game", kConfigHash);
  EXPECT_EQ(overlay_index_count(), 2);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(ShardTest, BiosResidentShardsArePreloadedAtStart) {
  const uint32_t entry = 0x80120000;
  put_callee(entry, 1);
  const std::string so = base() + "/00120000_00000001.so";
  ASSERT_TRUE(build_shard(so, entry));
  write_text(overlay_shard_sidecar(so, ".ranges"), manifest_for(entry, code_crc(entry)));
  write_text(overlay_shard_sidecar(so, ".resident"), "varnlode bios resident shard v1\n");
  overlay_cache_start(root, "game", kConfigHash);
  EXPECT_STREQ(overlay_last_message(), "preloaded 1 exact-guarded BIOS resident shard(s), 1 candidates");
  EXPECT_EQ(overlay_loads(), 1u);
  EXPECT_EQ(call(entry).gpr[2], 24u);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 1u);
  EXPECT_EQ(overlay_checked_region_count(), 0) << "no lazy load was needed";
}

}  // namespace

namespace {

TEST_F(ShardTest, ASecondShardOfTheSamePairReusesTheFirstsCandidates) {
  const uint32_t entry = 0x80120000;
  put_callee(entry, 1);
  const std::string manifest = manifest_for(entry, code_crc(entry), "P 00C0FFEE12345678\n");
  const std::string first = base() + "/00120000_00000001.so";
  const std::string second = base() + "/00120000_00000002.so";
  for (const std::string& so : {first, second}) {
    ASSERT_TRUE(build_shard(so, entry, {"PAIR_ID=0x00C0FFEE12345678ull"}));
    write_text(overlay_shard_sidecar(so, ".ranges"), manifest);
  }
  overlay_cache_start(root, "game", kConfigHash);
  EXPECT_EQ(overlay_load_shard(first, nullptr), 1);
  EXPECT_EQ(overlay_load_shard(second, nullptr), -1);
  EXPECT_EQ(std::string(overlay_last_message()),
            "validated duplicate overlay pair in " + second + " -- reusing canonical candidate bundle");
  EXPECT_EQ(overlay_pair_aliases(), 1u);
  EXPECT_EQ(overlay_shard_loaded(second), 1) << "never tried again";
  EXPECT_EQ(overlay_candidate_count, 1);
  EXPECT_EQ(call(entry).gpr[2], 24u);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 1u);
}

}  // namespace

namespace {

TEST_F(ShardTest, NativeCodeThatStoresIntoItselfIsNeverRunAgain) {
  const uint32_t entry = 0x80120000;
  put_callee(entry, 1);
  const std::string so = base() + "/00120000_00000001.so";
  ASSERT_TRUE(build_shard(so, entry, {"SELF_MODIFY"}));
  write_text(overlay_shard_sidecar(so, ".ranges"), manifest_for(entry, code_crc(entry)));
  overlay_cache_start(root, "game", kConfigHash);
  EXPECT_EQ(call(entry).gpr[2], 24u) << "the store does not stop the running function";
  EXPECT_EQ(std::string(overlay_last_message()), "blacklist self-mod entry 0x00120000 (write 0x00120004)");
  EXPECT_EQ(overlay_candidates[0].state, kCandidateBlacklisted);
  EXPECT_EQ(overlay_registered_count(), 0);
  const Registers expected = interpreted(entry);
  EXPECT_EQ(expected.gpr[2], 48u);
  EXPECT_EQ(call(entry), expected);
  // Even the original code back in place does not bring it back.
  put_callee(entry, 1);
  psx_mem_mark_code_dirty(entry & 0x1FFFFFFF, 16);
  EXPECT_EQ(call(entry).gpr[2], 24u);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 1u);
}

// A function compiled for KSEG0 runs only for KSEG0 targets; other segments
// and segments no shard is built for fall back to the interpreter.
TEST_F(ShardTest, TargetsInOtherSegmentsUseOnlyTheirOwnCandidates) {
  const uint32_t entry = 0x80120000;
  ASSERT_NO_FATAL_FAILURE(start_with_proven_shard(entry));
  struct Case {
    uint32_t target;
    int32_t native;
    uint64_t alias_interp, segment_native;
  } cases[] = {
      {0xA0120000, 0, 1, 0},
      {0x00120000, 0, 1, 0},
      {0x20120000, 0, 1, 0},
      {0x80120000, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const OverlaySwitchCounters before = overlay_switch_counters;
    ctx.gpr[31] = kCaller + 8;
    ctx.pc = 0;
    EXPECT_EQ(overlay_native_try_call(&ctx, c.target), c.native);
    const OverlaySwitchCounters& after = overlay_switch_counters;
    EXPECT_EQ(after.segment_alias_interp - before.segment_alias_interp, c.alias_interp);
    EXPECT_EQ(after.segment_native - before.segment_native, c.segment_native);
    EXPECT_EQ(after.dispatch_interp_fallback - before.dispatch_interp_fallback, c.native ? 0u : 1u);
  }
}

}  // namespace

namespace {

// Of two shards holding the entry, the one whose every function matches RAM
// wins over a newer one from the same region with code no longer in RAM.
TEST_F(ShardTest, TheLazyLoadPrefersAShardWhollyInRam) {
  const uint32_t entry = 0x80120000;
  put_callee(entry, 1);
  const std::string whole = base() + "/00120000_00000001.so";
  const std::string partial = base() + "/00120000_00000002.so";
  ASSERT_TRUE(build_shard(whole, entry));
  ASSERT_TRUE(build_shard(partial, entry));
  write_text(overlay_shard_sidecar(whole, ".ranges"), manifest_for(entry, code_crc(entry)));
  write_text(overlay_shard_sidecar(partial, ".ranges"),
             manifest_for(entry, code_crc(entry)) + manifest_for(0x80121000, 0x12345678));
  overlay_cache_start(root, "game", kConfigHash);
  EXPECT_EQ(call(entry).gpr[2], 24u);
  EXPECT_EQ(overlay_shard_loaded(whole), 1);
  EXPECT_EQ(overlay_shard_loaded(partial), 0);
  for (int32_t i = 0; i < overlay_index_count(); ++i) {
    EXPECT_EQ(overlay_index_entry(i)->load_failed, 0) << "never tried: " << overlay_index_entry(i)->path;
  }
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 1u);
}

}  // namespace

namespace {

// Libraries are loaded by their descriptor's name: a number reused for
// another file must load that file, not find the one loaded before.
TEST_F(ShardTest, ADescriptorNumberReusedForAnotherFileLoadsThatFile) {
  const std::string first = dir + "first.so";
  const std::string second = dir + "second.so";
  ASSERT_TRUE(build_shard(first, 0x80120000, {"SHARD_ABI=0x11111"}));
  ASSERT_TRUE(build_shard(second, 0x80120000, {"SHARD_ABI=0x22222"}));
  std::string error;
  auto abi_of = [&](PlatformLibrary* library) {
    return reinterpret_cast<OverlayAbiFn>(platform_library_symbol(library, kOverlayExportAbi, error))();
  };
  const int fd1 = platform_open_read_nofollow(first.c_str());
  PlatformLibrary* a = platform_library_open_descriptor(fd1, error);
  platform_descriptor_close(fd1);
  const int fd2 = platform_open_read_nofollow(second.c_str());
  ASSERT_EQ(fd2, fd1) << "the test needs the number reused";
  PlatformLibrary* b = platform_library_open_descriptor(fd2, error);
  ASSERT_NE(a, nullptr) << error;
  ASSERT_NE(b, nullptr) << error;
  EXPECT_EQ(abi_of(a), 0x11111u);
  EXPECT_EQ(abi_of(b), 0x22222u);
  const int fd3 = platform_open_read_nofollow(first.c_str());
  PlatformLibrary* c = platform_library_open_descriptor(fd3, error);
  platform_descriptor_close(fd3);
  platform_descriptor_close(fd2);
  EXPECT_EQ(c, a) << "the same file is shared";
  for (PlatformLibrary* library : {a, b, c}) platform_library_close(library);
}

}  // namespace

namespace {

TEST_F(ShardTest, TheInventoryListsTheIndexedShards) {
  const uint32_t entry = 0x80120000;
  put_callee(entry, 1);
  const std::string so = base() + "/00120000_00000001.so";
  ASSERT_TRUE(build_shard(so, entry));
  write_text(overlay_shard_sidecar(so, ".ranges"), manifest_for(entry, code_crc(entry)));
  write_text(overlay_shard_sidecar(so, ".resident"), "varnlode bios resident shard v1");
  setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
  testing::internal::CaptureStderr();
  overlay_cache_start(root, "game", kConfigHash);
  const std::string printed = testing::internal::GetCapturedStderr();
  unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
  EXPECT_EQ(printed,
            "overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n"
            "  [0] 00120000_00000001.so (region=0x00120000, functions=1, BIOS-resident)\n");
}

}  // namespace

namespace {

// Whole-image shards are mapped ahead of use; the first dispatch's load
// shares the mapping and the warm reference is dropped.
TEST_F(ShardTest, WholeImageShardsAreWarmLoadedAheadOfUse) {
  const uint32_t entry = 0x80010000;
  put_callee(entry, 1);
  const std::string so = base() + "/00010000_00000001.so";
  ASSERT_TRUE(build_shard(so, entry));
  write_text(overlay_shard_sidecar(so, ".ranges"), manifest_for(entry, code_crc(entry)));
  setenv("PSX_OVERLAY_IMAGE_WARM", "no", 1);
  overlay_cache_start(root, "game", kConfigHash);
  unsetenv("PSX_OVERLAY_IMAGE_WARM");
  EXPECT_EQ(overlay_warm_state(0), kWarmIdle) << "switched off: nothing claimed";

  overlay_warm_load_start(0);
  for (int i = 0; i < 1000 && overlay_warm_pending_count() != 0; ++i) usleep(10000);
  ASSERT_EQ(overlay_warm_pending_count(), 0);
  EXPECT_EQ(overlay_warm_state(0), kWarmLoaded);
  EXPECT_EQ(overlay_warm_loaded_count(), 1u);
  EXPECT_EQ(overlay_shard_loaded(so), 0) << "mapped, not registered";

  EXPECT_EQ(overlay_lazy_load(0x80000000, 0x10000), 1);
  EXPECT_EQ(overlay_warm_state(0), kWarmIdle);
  EXPECT_EQ(overlay_shard_loaded(so), 1);
  ctx.gpr[4] = 5;
  ctx.gpr[5] = 7;
  ctx.gpr[31] = kCaller + 8;
  ctx.pc = 0;
  ASSERT_EQ(overlay_native_try_call(&ctx, entry), 1);
  EXPECT_EQ(ctx.gpr[2], 24u);
  EXPECT_EQ(ctx.pc, kCaller + 8);
}

}  // namespace

namespace {

// With the candidate table full an indexed shard is suppressed once, with
// the message, and then refused silently; it runs interpreted.
TEST_F(ShardTest, AFullCandidateTableSuppressesTheShard) {
  const uint32_t entry = 0x80120000;
  std::string so;
  ASSERT_NO_FATAL_FAILURE(start_with_proven_shard(entry, &so));
  OverlayManifestFunction filler;
  filler.created = 1;
  filler.range_count = 1;
  filler.range_length[0] = 4;
  for (uint32_t i = 0; overlay_candidate_count < kOverlayCandidateCap; ++i) {
    filler.entry = 0x80180000 + 4 * i;
    filler.range_start[0] = filler.entry;
    ASSERT_EQ(overlay_register_candidates(filler.entry & 0x1FFFFFFF, nullptr, filler, 0, 0), 1);
  }
  EXPECT_EQ(overlay_load_shard(so, nullptr), 0);
  const std::string expected = "*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + so +
                               " (1 manifest candidates, 0 slots remain); native coverage is falling back to the "
                               "interpreter";
  EXPECT_EQ(std::string(overlay_last_message()), expected.substr(0, 255));
  EXPECT_EQ(overlay_index_entry(overlay_index_find(so))->suppressed, 1);
  overlay_log("%s", "");
  EXPECT_EQ(overlay_load_shard(so, nullptr), 0);
  EXPECT_STREQ(overlay_last_message(), "") << "refused silently once suppressed";
  EXPECT_EQ(call(entry), interpreted(entry));
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 0u);
}

}  // namespace

namespace {

// The dispatcher offers a target without translated code to the switch
// before it interprets.
TEST_F(ShardTest, TheDispatcherRunsAProvenCandidateNatively) {
  const uint32_t entry = 0x80120000;
  ASSERT_NO_FATAL_FAILURE(start_with_proven_shard(entry));
  put_code(kCaller, {0x1000FFFF, 0});  // the return address spins
  for (int native = 0; native < 2; ++native) {
    SCOPED_TRACE(native);
    overlay_set_native_exec(native);
    psx_guest_context_init(&ctx);
    ctx.cop0[kCop0Sr] = 0;
    ctx.gpr[4] = 5;
    ctx.gpr[5] = 7;
    ctx.gpr[29] = 0x801FFF00;
    ctx.gpr[31] = kCaller;
    const uint64_t before = overlay_switch_counters.dispatch_native;
    psx_exec_dispatch(&ctx, entry, kCaller);
    EXPECT_EQ(ctx.gpr[2], 24u);
    EXPECT_EQ(overlay_switch_counters.dispatch_native - before, uint64_t(native));
  }
}

}  // namespace

namespace {

TEST_F(ShardTest, ABlockedFunctionRunsInterpreted) {
  const uint32_t entry = 0x80120000;
  ASSERT_NO_FATAL_FAILURE(start_with_proven_shard(entry));
  EXPECT_EQ(overlay_native_block_add(0xA0120000), 1) << "kept as its physical address";
  EXPECT_EQ(call(entry), interpreted(entry));
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 0u);
  EXPECT_EQ(overlay_switch_counters.would_run, 1u);
  EXPECT_EQ(overlay_native_block_hits(), 1u);
  overlay_native_block_clear();
  EXPECT_EQ(call(entry).gpr[2], 24u);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 1u);
}

}  // namespace

namespace {

// With continuation-passing modules a target inside a proven function is
// entered there; without, it is interpreted.
TEST_F(ShardTest, ContinuationPassingModulesResumeInsideAFunction) {
  const uint32_t entry = 0x80120000;
  ASSERT_NO_FATAL_FAILURE(start_with_proven_shard(entry));
  ASSERT_EQ(call(entry).gpr[2], 24u);  // loads the shard
  put_code(kCaller, {0x1000FFFF, 0});
  for (int32_t cps : {1, 0}) {  // the mode is fixed for a run: a remembered miss stays
    SCOPED_TRACE(cps);
    rec_cps_mode = cps;
    psx_guest_context_init(&ctx);
    ctx.cop0[kCop0Sr] = 0;
    ctx.gpr[2] = 3;
    ctx.gpr[29] = 0x801FFF00;
    ctx.gpr[31] = kCaller;
    const uint64_t before = overlay_switch_counters.dispatch_native;
    psx_exec_dispatch(&ctx, entry + 4, kCaller);
    EXPECT_EQ(ctx.gpr[2], 6u) << "sll v0,v0,1 from the second instruction";
    EXPECT_EQ(overlay_switch_counters.dispatch_native - before, uint64_t(cps));
  }
  rec_cps_mode = 0;
}

}  // namespace

namespace {

// After a state load every candidate is compared against RAM again before it runs.
TEST_F(ShardTest, AStateLoadMakesEveryCandidateProveItsCodeAgain) {
  const uint32_t entry = 0x80120000;
  ASSERT_NO_FATAL_FAILURE(start_with_proven_shard(entry));
  ASSERT_EQ(call(entry).gpr[2], 24u);
  const uint64_t attempts = overlay_candidate_counters.reval_attempts;
  put_callee(entry, 2);  // the loaded state holds other code here, written without a store
  psx_mem_after_state_load();
  EXPECT_EQ(call(entry), interpreted(entry));
  EXPECT_EQ(overlay_candidate_counters.reval_attempts, attempts + 1);
  EXPECT_EQ(overlay_switch_counters.dispatch_native, 1u);
}

}  // namespace
