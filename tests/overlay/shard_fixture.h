// A reset interpreter with the overlay layer's hooks installed, a shard cache
// in a folder of the test's own, and shard libraries built from
// fixtures/shard.cpp by the toolchain's C++ compiler.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "recompiled/module_tables.h"
#include "platform/platform.h"
#include "tests/core/interp_fixture.h"

class ShardTest : public InterpTest {
 protected:
  static constexpr uint32_t kConfigHash = 0x1234ABCD;
  static constexpr uint32_t kCaller = 0x80100000;

  struct Registers {
    uint32_t gpr[32];
    uint32_t hi, lo;
    bool operator==(const Registers&) const = default;
  };

  void SetUp() override {
    InterpTest::SetUp();
    overlay_install_hooks();
    psx_mem_set_overlay_region_floor(0x110000);  // callees above it are loaded code
    dir = test_own_dir();
    root = dir + "cache";
  }

  std::string base(const char* backend = "gcc") const {
    return overlay_cache_base_dir(root, "game", backend, kConfigHash);
  }

  // addu v0,a0,a1; sll v0,v0,shift; jr ra; nop
  void put_callee(uint32_t address, uint32_t shift) {
    put_code(address, {0x00851021, 0x00021000 | (shift << 6), 0x03E00008, 0});
  }
  uint32_t code_crc(uint32_t address) {
    return psx_crc32(psx_mem_ram() + (address & psx_memory_map.ram_mask), 16);
  }

  // Compiles the fixture shard with the function at `address`; false when the compiler failed.
  bool build_shard(const std::string& path, uint32_t address, std::vector<std::string> defines = {}) {
    char function[32];
    std::snprintf(function, sizeof function, "-DFUNC_ADDRESS=%08X", address);
    std::vector<std::string> options = {function};
    for (const std::string& d : defines) options.push_back("-D" + d);
    return compile_shard(VARNLODE_SHARD_FIXTURE, path, options);
  }

  // Compiles a shard library from `source` with the compiler options in
  // `extra`; false when the compiler failed.
  static bool compile_shard(const std::string& source, const std::string& path,
                            const std::vector<std::string>& extra = {}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ProcessSpawnOptions options;
    options.argv = {VARNLODE_TEST_CXX, "-std=c++20", "-O1", "-shared", "-fPIC", "-I" VARNLODE_SOURCE_DIR};
    options.argv.insert(options.argv.end(), extra.begin(), extra.end());
    options.argv.insert(options.argv.end(), {source, "-o", path});
    VarnlodeV4::ChildProcess child;
    std::string error;
    if (!platform_process_spawn(options, child, error)) return false;
    int code = -1;
    return platform_process_wait(child, 120000, &code) == ProcessWaitResult::exited && code == 0;
  }

  static std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
  }

  static void write_text(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // The cache started over one shard of the callee at `entry`, its manifest
  // proving the code now in RAM; the shard's path in *so when asked.
  void start_with_proven_shard(uint32_t entry, std::string* so = nullptr) {
    put_callee(entry, 1);
    const std::string path = base() + "/00120000_00000001.so";
    ASSERT_TRUE(build_shard(path, entry));
    write_text(overlay_shard_sidecar(path, ".ranges"), manifest_for(entry, code_crc(entry)));
    overlay_cache_start(root, "game", kConfigHash);
    if (so != nullptr) *so = path;
  }

  // Ranges are written in KSEG0 form whatever the entry's segment.
  static std::string manifest_for(uint32_t entry, uint32_t crc, const std::string& before = "") {
    char text[128];
    std::snprintf(text, sizeof text, "F %08X %08X\nR %08X 10\n", entry, crc, (entry & 0x1FFFFFFF) | 0x80000000);
    return before + text;
  }

  // The guest calls `callee` with a0 = 5, a1 = 7 from interpreted code.
  Registers call(uint32_t callee) {
    psx_guest_context_init(&ctx);
    ctx.cop0[kCop0Sr] = 0;
    put_code(kCaller, {0x0C000000 | ((callee >> 2) & 0x03FFFFFF), 0, 0x1000FFFF, 0});
    ctx.gpr[4] = 5;
    ctx.gpr[5] = 7;
    ctx.gpr[29] = 0x801FFF00;
    run(kCaller, 1000);
    Registers r{};
    std::copy(std::begin(ctx.gpr), std::end(ctx.gpr), r.gpr);
    r.hi = ctx.hi;
    r.lo = ctx.lo;
    return r;
  }

  // The same call with native execution off: the interpreter's results.
  Registers interpreted(uint32_t callee) {
    const int32_t was = overlay_native_exec_enabled();
    overlay_set_native_exec(0);
    Registers r = call(callee);
    overlay_set_native_exec(was);
    return r;
  }

  std::string dir;
  std::string root;
};
