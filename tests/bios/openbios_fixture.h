// A machine reset with OpenBIOS, the built-in BIOS: its image loaded into
// the ROM and a backend with the built-in image record and tables, whose run
// entries go over the table a test picks (the built-in module's, or none, so
// every address is interpreted) and end the run at a guest program's exit
// call. The BIOS runs from its reset to the shell's entry; a guest program
// is then loaded into RAM as the running thread and the run loop runs it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "bios/layout.h"
#include "core/core.h"
#include "core/run/psx_exe.h"
#include "platform/platform.h"
#include "recompiled/recompiled.h"
#include "tests/recompiled/translated_machine.h"
#include "tests/support/machine_subsystems.h"

namespace openbios {

// The guest program's exit: system call 0x7F.
constexpr uint32_t kExitCall = 0x7F;
constexpr uint32_t kRamVector = 0x80000080;
constexpr uint32_t kResetVector = 0xBFC00000;

// The built-in table without the code that runs from RAM (kernel and
// shell): the reset code stays translated, everything in RAM is interpreted.
inline const BiosModuleTables& rom_only_table() {
  static const std::vector<BiosTableEntry> entries = [] {
    std::vector<BiosTableEntry> kept;
    const BiosModuleTables& all = rec_bios_module_tables;
    for (uint64_t i = 0; i < all.entry_count; ++i) {
      const uint32_t key = all.entries[i].key;
      if (key >= (ROM_BASE & 0x1FFFFFFF) && key < (ROM_KERNEL_COPY & 0x1FFFFFFF)) kept.push_back(all.entries[i]);
    }
    return kept;
  }();
  static const BiosModuleTables table = [] {
    BiosModuleTables t = rec_bios_module_tables;
    t.entries = entries.data();
    t.entry_count = entries.size();
    return t;
  }();
  return table;
}
inline const BiosModuleTables* g_table = &rec_bios_module_tables;
inline bool g_exited = false;

// A system call enters the vector (the runtime runs it until the return
// after the SYSCALL); the program's exit call ends the run there.
inline void note_exit_call(GuestContext* ctx, uint32_t pc) {
  if (pc == kRamVector && ctx->gpr[4] == kExitCall) {
    g_exited = true;
    psx_guest_request_exit();
  }
}

inline void run_guest(GuestContext* ctx, uint32_t pc) {
  note_exit_call(ctx, pc);
  rec_bios_dispatch(*g_table, ctx, pc, 0);
}

inline void run_guest_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  note_exit_call(ctx, pc);
  rec_bios_dispatch(*g_table, ctx, pc, stop_pc);
}

// The built-in backend with the test's run entries.
inline const BiosBackend& test_backend() {
  static const BiosBackend backend = [] {
    BiosBackend b = *psx_bios_backend_first_bundled();
    b.run = run_guest;
    b.run_until = run_guest_until;
    return b;
  }();
  return backend;
}

class OpenBiosTest : public TranslatedMachineTest {
 protected:
  void SetUp() override {
    TranslatedMachineTest::SetUp();
    install_machine_subsystems();
    ASSERT_NE(psx_bios_backend_first_bundled(), nullptr);
    ASSERT_EQ(psx_bios_backend_register(&test_backend()), 1);
    ASSERT_EQ(psx_bios_backend_activate(&test_backend()), 1);
    psx_mem_reset_and_load_bios(VARNLODE_OPENBIOS_IMAGE);
    psx_memory_map.cache_control = 0;
    psx_exec_set_entry_reached(0);
    psx_exec_set_guest_span(0, 0);
    psx_tty_reset();
    g_exited = false;
  }

  void use_table(const BiosModuleTables& table) { g_table = &table; }

  // The table of this process's mode: the built-in one, or with
  // PSX_FORCE_INTERP the reset code's alone. Returns whether interpreted.
  bool use_table_of_the_mode() {
    const bool forced = platform_env_text("PSX_FORCE_INTERP") != nullptr;
    use_table(forced ? rom_only_table() : rec_bios_module_tables);
    return forced;
  }

  // From the reset to the boot code's call of the shell (or, with the
  // shell skipped, to where that call returns).
  void boot(uint32_t stop_pc = SHELL_ENTRY) {
    ctx.gpr[29] = BOOT_STACK;
    psx_bios_backend_run_until(&ctx, kResetVector, stop_pc);
  }

  // Loads the program with the EXE loader and runs it as the boot thread
  // until its exit call.
  void run_program(const char* exe_path) {
    std::string error;
    const PsxExe exe = psx_exe_load_file(exe_path, error);
    ASSERT_TRUE(exe.ok) << error;
    uint32_t words[8];
    std::memcpy(words, exe.header + 0x10, sizeof words);
    const uint32_t entry = words[0], gp = words[1], load = words[2];
    std::memcpy(psx_memory_map.ram + (load & 0x1FFFFF), exe.text.data(), exe.text.size());
    // Code loaded at run time, as a disc boot's stores would mark it.
    psx_mem_mark_code_dirty(load & 0x1FFFFF, uint32_t(exe.text.size()));
    uint32_t stack;
    std::memcpy(&stack, exe.header + 0x30, 4);
    ctx.gpr[28] = gp;
    ctx.gpr[29] = ctx.gpr[30] = stack;
    const uint32_t thread = psx_guest_current_tcb(&ctx);
    ASSERT_NE(thread, 0u);
    save_context_to_tcb(&ctx, thread, entry);
    psx_guest_run(&ctx);
    EXPECT_TRUE(g_exited) << "the program ended without its exit call";
    psx_guest_clear_exit_request();
  }

  static std::string tty() {
    static char text[65536];
    const uint32_t n = psx_tty_tail(text, sizeof text, nullptr);
    std::string out(text, n);
    std::string lines;
    for (char c : out) {
      if (c != '\r') lines += c;
    }
    return lines;
  }
};

// A word of RAM by any of its addresses.
inline uint32_t word(uint32_t address) { return psx_load32(psx_memory_map.ram + (address & 0x1FFFFF)); }

}  // namespace openbios
