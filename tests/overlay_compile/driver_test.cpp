// The compile driver end to end: a capture file of a few MIPS functions and a
// game.toml in, shard libraries and manifests in the cache folder the runtime
// reads out; the shards load without the runtime and their functions run
// against a services table and context of the test's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/game_config.h"
#include "core/core.h"
#include "overlay/manifest.h"
#include "overlay/native_abi.h"
#include "overlay/shard_cache.h"
#include "platform/platform.h"
#include "tests/overlay_compile/capture_fixture.h"
#include "tools/overlay_compile/overlay_compile.h"

namespace {

namespace fs = std::filesystem;
using namespace VarnlodeV4;

// The exit code stays -1 when the process can't be spawned, a value neither test accepts, so a
// failed start shows up as a failed check.
struct RunResult {
  int exit_code = -1;
  std::string output;
};

// Runs a command to its end and returns its exit code and captured output. The pipe is read until
// a read gives zero or less, and only then is the child waited for.
RunResult run(const std::vector<std::string>& argv) {
  ProcessSpawnOptions options;
  options.argv = argv;
  options.capture_output = true;
  ChildProcess child;
  std::string error;
  RunResult result;
  if (!platform_process_spawn(options, child, error)) return result;
  char chunk[4096];
  // Reading comes before waiting, because a child that fills the pipe blocks until somebody
  // empties it and would then never exit.
  for (long n; (n = platform_process_read_output(child, chunk, sizeof chunk)) > 0;) result.output.append(chunk, size_t(n));
  platform_process_wait(child, -1, &result.exit_code);
  return result;
}

// The test's own host services: cycles summed, interrupt checks counted;
// fetches, timed reads and the multiply unit cost nothing.
uint64_t charged_cycles = 0;
// The services are bare function pointers without a user argument, so what they record lives in
// globals. A run that measures cycles or checks must start with both counters at zero.
int irq_checks = 0;
// The shard writes here through services.store_pc; the kCopy run reads it back to see which
// instruction stored.
uint32_t store_pc_word = 0;
std::vector<uint8_t> guest_ram(0x10000, 0);

// Sums what the shard charges through the service. In the fast-word runs this must stay at zero,
// since the cycles then go straight into a counter.
void add_cycles(uint32_t cycles) { charged_cycles += cycles; }
void irq_check_call(GuestContext*, uint32_t) { ++irq_checks; }
// Any call fails the test. The SYSCALL in kCall must therefore be handed over by returning with pc
// on it, not through this service.
void bail(GuestContext*, uint32_t, uint32_t) { ADD_FAILURE() << "bailed to the interpreter"; }
void fetch(GuestContext*, uint32_t) {}
// Goes through the context's own handler, so ctx.read32 must be set before a function that loads a
// word runs.
uint32_t timed_read32(GuestContext* ctx, uint32_t a, uint32_t, uint32_t) { return ctx->read32(a); }
uint32_t timed_read8(GuestContext* ctx, uint32_t a, uint32_t, uint32_t) { return ctx->read8(a); }
void muldiv_begin(GuestContext*, uint32_t) {}
void muldiv_wait(GuestContext*) {}
int32_t mult_latency(int32_t) { return 7; }
uint32_t read8(uint32_t a) { return guest_ram[a & 0xFFFF]; }
// Only the low 16 bits of an address pick the byte, so 0x80000100 and 0x100 reach the same word of
// guest_ram.
uint32_t read32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, guest_ram.data() + (a & 0xFFFF), 4);
  return v;
}
void write32(uint32_t a, uint32_t v) { std::memcpy(guest_ram.data() + (a & 0xFFFF), &v, 4); }

// Gives each test a folder with a small game.toml and a valid capture file, and builds the
// driver's command line from them. A test may overwrite the capture file before it runs the
// command.
class DriverTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name together keep tests that run at the same time in separate
    // processes out of each other's folders.
    dir = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_" + info->name());
    fs::create_directories(dir);
    game_toml = dir / "game.toml";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the driver starts.
    std::ofstream(game_toml) << "[game]\nname = 'DRIVERTEST'\nexe = 'g.exe'\nload_address = '80010000'\n"
                                "text_size = '0'\n[recompiler]\nseeds = 's'\n";
    captures = dir / "overlay_captures.json";
    std::ofstream(captures) << capture_json();
  }

  std::vector<std::string> command(const std::string& compiler = "gcc") const {
    const std::string tc = OVERLAY_TOOLCHAIN_DIR;
    return {tc + "/overlay_compile", "--captures", captures.string(), "--game-toml", game_toml.string(),
            "--recompiler", tc + "/varnlode-game", "--runtime-include", tc + "/include", "--project-root", tc,
            "--out-dir", (dir / "cache").string(), "--cps", "--compiler", compiler};
  }

  // Works out the cache folder from the same game.toml and output folder that command() passes.
  // The compiler is fixed as "gcc" here, so the result matches only command()'s default.
  fs::path base() const {
    const GameConfig game = config_load_game_toml(game_toml);
    return overlay_cache_base_dir((dir / "cache").string(), game.name, "gcc", config_site_fingerprint(game));
  }

  fs::path dir, game_toml, captures;
};

// Builds the shards, checks their names and manifests, loads the kseg0 one and runs its functions,
// then runs the driver again. Later steps reuse the context, guest memory and registers that
// earlier ones left, so their order matters.
TEST_F(DriverTest, PublishesCheckedShardsWhoseFunctionsRun) {
  const RunResult first = run(command());
  ASSERT_EQ(first.exit_code, 0) << first.output;
  EXPECT_NE(first.output.find("PSX_SHARD_RESULT ok=3 failed=0 skipped=0\n"), std::string::npos) << first.output;
  const std::vector<uint8_t> bytes = page_bytes();
  // One shard per segment with entries, each in its segment's folder.
  std::vector<fs::path> published;
  // The marker is 20 characters long with its trailing space. Skipping it puts the start on the
  // path, which runs to the end of the line, and lets the next search go on from there.
  for (size_t at = 0; (at = first.output.find("PSX_SHARD_PUBLISHED ", at)) != std::string::npos;) {
    at += 20;
    published.emplace_back(first.output.substr(at, first.output.find('\n', at) - at));
  }
  // Stops the test here on a wrong count, since the three paths are indexed below.
  ASSERT_EQ(published.size(), 3u) << first.output;
  // Without --gcc the toolchain's compiler.txt names the compiler.
  std::ifstream compiler_txt(std::string(OVERLAY_TOOLCHAIN_DIR) + "/compiler.txt");
  std::string compiler;
  std::getline(compiler_txt, compiler);
  EXPECT_NE(first.output.find(" with " + compiler + "\n"), std::string::npos) << first.output;
  // Relies on the driver reporting the segments in ascending address order.
  const fs::path kuseg = published[0], kseg0 = published[1], kseg1 = published[2];
  EXPECT_EQ(kuseg.parent_path(), fs::canonical(base() / "seg-kuseg"));
  EXPECT_EQ(kseg0.parent_path(), fs::canonical(base()));
  EXPECT_EQ(kseg1.parent_path(), fs::canonical(base() / "seg-kseg1"));
  uint32_t region = 0, identity = 0;
  for (const fs::path& library : published) {
    // The region in the name is the physical address, 0x800A0000 without its top three bits, so it
    // is the same for all three segments.
    ASSERT_EQ(overlay_parse_shard_name(library.filename().string(), &region, &identity), 1) << library;
    EXPECT_EQ(region, 0x000A0000u);
  }
  for (const fs::path& library : {kseg0, kuseg, kseg1}) {
    std::ifstream manifest_file(overlay_shard_sidecar(library.string(), ".ranges"), std::ios::binary);
    const std::vector<uint8_t> manifest{std::istreambuf_iterator<char>(manifest_file), {}};
    std::string error;
    EXPECT_TRUE(check_shard_exports(library, manifest, error)) << error;
    OverlayManifest parsed;
    ASSERT_TRUE(overlay_manifest_parse(manifest, parsed, error)) << error;
    EXPECT_EQ(parsed.segment, library == kuseg ? 0u : library == kseg1 ? 0xA0000000u : 0x80000000u);
    // Dropping the top three bits makes ranges of every segment comparable with the page: the
    // kseg1 entry 0xA00A000C becomes 0x000A000C, offset 0x0C in the page, which is kSum.
    for (const OverlayManifestFunction& f : parsed.functions) {
      // Each CRC covers exactly the captured bytes of its range.
      const uint32_t offset = (f.range_start[0] & 0x1FFFFFFF) - (kBase & 0x1FFFFFFF);
      EXPECT_EQ(f.expected_crc, psx_crc32(bytes.data() + offset, f.range_length[0])) << std::hex << f.entry;
    }
    // The capture lists all six functions under kseg0, but only kAddFive under kuseg and only kSum
    // under kseg1.
    EXPECT_EQ(parsed.functions.size(), library == kseg0 ? 6u : 1u);
  }

  // The shard maps without the runtime: it binds none of its symbols.
  void* shard = dlopen(kseg0.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(shard, nullptr) << dlerror();
  auto abi = reinterpret_cast<uint32_t (*)()>(dlsym(shard, "overlay_abi"));
  auto init = reinterpret_cast<void (*)(const OverlayHostServices*)>(dlsym(shard, "overlay_init"));
  ASSERT_TRUE(abi && init);
  EXPECT_EQ(abi(), kOverlayAbi);
  // Entries not filled in below stay null, so the functions run here must not need them. The null
  // native_fast_words makes the first run go through the services.
  OverlayHostServices services{};
  services.overlay_svc_add_cycles = add_cycles;
  services.overlay_svc_irq_check_call = irq_check_call;
  services.overlay_svc_bail_to_interp = bail;
  services.store_pc = &store_pc_word;
  services.psx_icache_fetch_svc = fetch;
  services.psx_mem_read32_timed = timed_read32;
  services.psx_mem_read8_timed = timed_read8;
  services.psx_cpu_muldiv_begin = muldiv_begin;
  services.psx_cpu_muldiv_wait = muldiv_wait;
  services.psx_cpu_mult_latency = mult_latency;
  init(&services);
  // Looks a function up by its kseg0 address: kSum at offset 0x0C is exported as func_800A000C.
  auto function = [&](uint32_t offset) {
    char name[16];
    std::snprintf(name, sizeof name, "func_%08X", kBase + offset);
    return reinterpret_cast<void (*)(GuestContext*)>(dlsym(shard, name));
  };
  GuestContext ctx{};
  ctx.read32 = read32;
  ctx.write32 = write32;
  // Lies outside the captured page, so a pc equal to it shows that the function left through its
  // return.
  const uint32_t ra = 0x80010100;

  // Register 4 is the argument a0: 4 + 3 + 2 + 1 gives the 10 expected in register 2.
  ctx.gpr[4] = 4;
  ctx.gpr[31] = ra;
  function(kSum)(&ctx);
  EXPECT_EQ(ctx.gpr[2], 10u);
  EXPECT_EQ(ctx.pc, ra);
  EXPECT_EQ(irq_checks, 4);  // the loop's branch, taken three times and falling through once
  // One instruction before the loop, four passes of four instructions with the branch's delay
  // slot, then the return and its delay slot: 19 cycles.
  EXPECT_EQ(charged_cycles, 1u + 4 * 4 + 2);

  // Handed the runtime's words, with every line cached and no event near,
  // the same call runs its stretches without the services: the same cycles
  // go straight into the counter. Its interrupt checks reach the service
  // only while an interrupt is pending; otherwise they only count.
  const uint64_t deadline = ~uint64_t(0);
  // The word table holds addresses, so each value needs a named object that outlives the calls.
  const uint32_t no_batch = 0, plain = 0, off = 0, ram_mask = 0xFFFF;
  const int32_t on = 1, none = 0;
  uint8_t* ram = guest_ram.data();
  int32_t (*const no_shadow)() = [] { return int32_t(0); };
  // There is one tag for each word of a 4096-byte cache. The filler 1 is not word-aligned, so it
  // can't match an instruction address.
  std::vector<uint32_t> tags(1024, 1);
  // Marks the seven words of kSum as cached. The first, 0x800A000C, has index 0x00C / 4 = 3, and
  // the last has index 9.
  for (uint32_t pc = kBase + kSum; pc < kBase + kCopy; pc += 4) tags[(pc & 0xFFC) / 4] = pc;
  for (const uint32_t pending : {1u, 0u}) {
    SCOPED_TRACE(pending ? "an interrupt pending" : "nothing pending");
    uint64_t counter = 0, deferred = 0, none_pending = 0;
    const OverlayNativeFastWords words{&counter,  &no_batch, &deadline, &plain, tags.data(), &on,        &none,
                                       &none,     &none,     &off,      &none,  &ram,        &ram_mask,  &none,
                                       &deferred, &pending,  &pending,  &none,  &off,        &no_shadow, &none_pending};
    services.native_fast_words = &words;
    // The table has changed, so init is called again; the run then holds whether the shard copies
    // the table or keeps its address.
    init(&services);
    charged_cycles = 0;
    irq_checks = 0;
    // The new context has no memory handlers, which is enough because kSum neither loads nor
    // stores.
    ctx = GuestContext{};
    ctx.load_pending_target = kLoadNoTarget;
    ctx.gpr[4] = 4;
    ctx.gpr[31] = ra;
    function(kSum)(&ctx);
    EXPECT_EQ(ctx.gpr[2], 10u);
    EXPECT_EQ(ctx.pc, ra);
    EXPECT_EQ(counter, 1u + 4 * 4 + 2);
    EXPECT_EQ(charged_cycles, 0u) << "no stretch handed over";
    // The four checks of the loop show up in exactly one place: in the service while an interrupt
    // is pending, otherwise in none_pending.
    EXPECT_EQ(irq_checks, pending ? 4 : 0);
    EXPECT_EQ(none_pending, pending ? 0u : 4u);
    EXPECT_EQ(deferred, 0u);
  }
  // The word table and its counters went out of scope with the loop, so the shard must stop using
  // them before the next call.
  services.native_fast_words = nullptr;
  init(&services);

  write32(0x100, 0xCAFEF00D);
  ctx = GuestContext{};
  ctx.read32 = read32;
  ctx.write32 = write32;
  ctx.gpr[4] = 0x80000100;
  ctx.gpr[31] = ra;
  function(kCopy)(&ctx);
  EXPECT_EQ(read32(0x104), 0xCAFEF00Du);
  // The store is the fourth word of kCopy, in the return's delay slot, at 0x800A0034.
  EXPECT_EQ(store_pc_word, kBase + kCopy + 12);

  // A stale value to tell the two outcomes apart: if the load landed one instruction late,
  // register 3 would receive 7. Register 4 still points at the word written for kCopy.
  ctx.gpr[2] = 7;
  // A function entered with pc at one of its own resume points continues there, as kCall does
  // below; zero makes it start at its entry.
  ctx.pc = 0;
  function(kLoadDelay)(&ctx);
  // Outside the kernel area a load lands at once, as the interpreter makes it.
  EXPECT_EQ(ctx.gpr[3], 0xCAFEF00Du);
  EXPECT_EQ(ctx.gpr[5], 0xCAFEF00Du);

  ctx = GuestContext{};
  ctx.read8 = read8;
  guest_ram[0x200] = 0x80;
  // Register 5, the divisor, stays zero from the reset above, which gives the division by zero.
  ctx.gpr[4] = uint32_t(-7);
  ctx.gpr[6] = 0x80000200;
  ctx.gpr[31] = ra;
  function(kArith)(&ctx);
  EXPECT_EQ(ctx.gpr[2], 1u);              // -7 / 0: LO is 1 for a negative dividend
  EXPECT_EQ(ctx.gpr[3], uint32_t(-7));    // HI keeps the dividend
  EXPECT_EQ(ctx.gpr[8], 49u);
  // The arithmetic shift rounds down, so -7 >> 1 is -4, where a division by 2 would give -3.
  EXPECT_EQ(ctx.gpr[9], uint32_t(-4));
  EXPECT_EQ(ctx.gpr[10], 1u);             // 0xFFFFFFF9 < 0xFFFFFFFF
  EXPECT_EQ(ctx.gpr[11], 0xFFFFFF80u);
  EXPECT_EQ(ctx.pc, ra);

  // A call leaves for its target; the return resumes after the delay slot and
  // hands the SYSCALL to the interpreter.
  ctx.pc = 0;
  function(kCall)(&ctx);
  EXPECT_EQ(ctx.pc, kBase + kAddFive);
  // The link address skips the call and its delay slot: 0x800A0038 + 8 = 0x800A0040, where the
  // SYSCALL stands.
  EXPECT_EQ(ctx.gpr[31], kBase + kCall + 8);
  ctx.pc = kBase + kCall + 8;
  function(kCall)(&ctx);
  EXPECT_EQ(ctx.pc, kBase + kCall + 8);
  dlclose(shard);

  // Published shards are not built again.
  const RunResult second = run(command());
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_NE(second.output.find("PSX_SHARD_RESULT ok=0 failed=0 skipped=3\n"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("PSX_SHARD_PUBLISHED"), std::string::npos);
}

// Each refused input must end with exit code 1, give its reason in the output and publish nothing.
TEST_F(DriverTest, RefusesWhatItCannotBuild) {
  struct Case {
    std::string capture;
    std::string compiler;
    std::string message;
  };
  // The third capture states a size of 8, but "AAAA" decodes to three bytes. The last one breaks
  // off after its opening bracket.
  const Case cases[] = {
      {capture_json(), "tcc", "overlay_compile: tcc cannot compile the translated sources, which are C++"},
      {capture_json("varnlode overlay capture v2"), "gcc", "entry 0: not \"varnlode overlay capture v3\""},
      {"[{\"schema\": \"varnlode overlay capture v3\", \"load_addr\": \"0x800A0000\", \"size\": 8, \"bytes_b64\": \"AAAA\"}]",
       "gcc", "entry 0: bytes_b64 is not base64 of the stated size"},
      {"[", "gcc", "not JSON: unexpected end"},
  };
  for (const Case& c : cases) {
    // Replaces the valid capture that SetUp wrote; the other arguments stay good, so only the
    // case's own capture or compiler can cause the refusal.
    std::ofstream(captures, std::ios::trunc) << c.capture;
    const RunResult result = run(command(c.compiler));
    EXPECT_EQ(result.exit_code, 1) << c.message;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("PSX_SHARD_PUBLISHED"), std::string::npos);
  }
  // Checked once after all cases: none of them may leave even an empty cache folder behind.
  EXPECT_FALSE(fs::exists(dir / "cache"));
  const RunResult unknown = run({std::string(OVERLAY_TOOLCHAIN_DIR) + "/overlay_compile", "--frobnicate"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.output.find("overlay_compile: unknown option --frobnicate"), std::string::npos);
}

}  // namespace
