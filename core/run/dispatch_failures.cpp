// Guest conditions that end the run with a report instead of an emulated
// exception, and targets for which no code exists: simple trampolines are
// decoded and followed, unknown ones end the run or are survived.
#include <cstdarg>
#include <cstdio>

#include "core/exec/exec.h"
#include "core/hooks/debug.h"
#include "core/hooks/diagnostics.h"
#include "core/mem/mem.h"
#include "core/run/run.h"
#include "core/timing/timing.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

// The report loops below stop at 16336 and 16320 bytes used, which leaves room for one more line.
// Those limits have to move with this size.
constexpr uint32_t kMisalignedReportBytes = 16384;

// Appends to a report without ever running past its buffer.
struct Report {
  char* text;
  uint32_t capacity;
  // Stays below capacity and marks the terminating zero, where the next add continues. Capacity
  // must be at least 1.
  uint32_t used = 0;
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text + used, capacity - used, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote. With capacity 1024, used 1000 and
    // n 50, the text was cut, so used is pinned at 1023 and later calls add nothing.
    if (n > 0) used = used + uint32_t(n) < capacity ? used + uint32_t(n) : capacity - 1;
  }
};

// Guest words chosen by the guest are read without touching devices.
uint32_t peek(uint32_t address) {
  // Starts at zero so that the result is defined even when the peek stores nothing.
  uint32_t value = 0;
  psx_mem_peek32(address, &value);
  return value;
}

[[noreturn]] void misaligned_target(GuestContext* ctx, uint32_t pc, uint32_t key) {
  // Static, which keeps 16 KiB off the host stack.
  static char buffer[kMisalignedReportBytes];
  Report r{buffer, sizeof buffer};
  const uint32_t* g = ctx->gpr;
  r.add("DISPATCH FATAL: misaligned target 0x%08X\n", pc);
  r.add("  aligned form: 0x%08X\n", pc & ~3u);
  r.add("  physical:     0x%08X\n", key);
  r.add("  cpu->pc:      0x%08X\n", ctx->pc);
  r.add("  $ra:          0x%08X\n", g[31]);
  r.add("  $t9:          0x%08X\n", g[25]);
  r.add("  $v0:          0x%08X\n", g[2]);
  r.add("  $a0:          0x%08X\n", g[4]);
  r.add("  $a1:          0x%08X\n", g[5]);
  r.add("  $a2:          0x%08X\n", g[6]);
  r.add("  $a3:          0x%08X\n", g[7]);
  r.add("  COP0_EPC:     0x%08X\n", ctx->cop0[kCop0Epc]);
  r.add("  COP0_SR:      0x%08X\n", ctx->cop0[kCop0Sr]);
  r.add("  COP0_Cause:   0x%08X\n", ctx->cop0[kCop0Cause]);
  uint64_t total = debug_hooks.dbg_dispatch_tail_total();
  // At most the last 32 entries are listed, oldest first: with a total of 100 the loop asks for
  // indexes 68 to 99.
  uint32_t n = total < 32 ? uint32_t(total) : 32;
  r.add("\n  dispatch_tail (last %d of %llu):\n", int(n), static_cast<unsigned long long>(total));
  for (uint32_t i = 0; i < n && r.used < 16336; ++i) {
    r.add("    [%3d] 0x%08X\n", int(i), debug_hooks.dbg_dispatch_tail_at(uint16_t(total - n + i)));
  }
  const uint8_t* ram = psx_mem_ram();
  uint32_t ram_size = psx_mem_ram_size();
  // Looks for the raw target and its aligned form, for example 0x80012346 and 0x80012344. A hit
  // shows where in RAM the guest holds that value.
  for (uint32_t wanted : {pc, pc & ~3u}) {
    r.add("\n  RAM scan for 0x%08X:\n", wanted);
    int matches = 0;
    for (uint32_t offset = 0; offset + 8 <= ram_size && matches < 16 && r.used < 16320; offset += 4) {
      if (psx_load32(ram + offset) != wanted) continue;
      r.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000 + offset, wanted);
      ++matches;
    }
    if (matches == 0) r.add("    (not found in live PSX RAM)\n");
  }
  platform_print_text(PlatformStream::err, buffer);
  psx_fatal_crash(buffer);
}

// Sign-extends the immediate, so 0xFFFF becomes -1. Callers cast back to unsigned, where the
// addition wraps as it does on the guest.
int32_t imm16(uint32_t word) { return int16_t(word & 0xFFFF); }
uint32_t rs_of(uint32_t word) { return (word >> 21) & 31; }
uint32_t rt_of(uint32_t word) { return (word >> 16) & 31; }
uint32_t rd_of(uint32_t word) { return (word >> 11) & 31; }
// The mask drops only the rs field, so the other bits must be exactly those of jr. 0x03E00008
// leaves 8 with rs 31, which is jr ra.
bool is_jr(uint32_t word, uint32_t reg) { return (word & 0xFC1FFFFF) == 8 && rs_of(word) == reg; }

// The target of a short trampoline at pc; false when the words are not one.
bool decode_trampoline(GuestContext* ctx, uint32_t pc, uint32_t* target) {
  // The words are only decoded, never run, so registers still hold their values from before the
  // trampoline.
  uint32_t w0 = peek(pc), w1 = peek(pc + 4), w2 = peek(pc + 8);
  uint32_t op = w0 >> 26;
  if (op == 0 && (w0 & 0x3F) == 8) {  // jr rs
    *target = ctx->gpr[rs_of(w0)];
    return true;
  }
  if (op == 2) {  // j
    *target = (pc & 0xF0000000) | ((w0 & 0x03FFFFFF) << 2);
    return true;
  }
  if (op == 9 && rs_of(w0) == 0 && is_jr(w1, rt_of(w0))) {  // addiu r, zero, imm; jr r
    *target = uint32_t(imm16(w0));
    // w2 sits in the delay slot of the jr and would run before the jump lands, so a constant load
    // there is applied by hand. The words 240A00A0, 01400008, 24090044 give target 0xA0 and set
    // register 9 to 0x44. Register 0 is skipped because it must stay zero.
    if ((w2 & 0xFFE00000) == 0x24000000 && rt_of(w2) != 0) ctx->gpr[rt_of(w2)] = uint32_t(imm16(w2));
    return true;
  }
  // What remains starts with lui, followed by ori or addiu on the same register.
  if (op != 15) return false;
  uint32_t rt = rt_of(w0);
  uint32_t op1 = w1 >> 26;
  if ((op1 != 13 && op1 != 9) || rs_of(w1) != rt || rt_of(w1) != rt) return false;
  // ori fills the low half, while addiu adds a signed value. After lui 0x8001, an immediate of
  // 0x8000 gives 0x80018000 with ori but 0x80008000 with addiu.
  uint32_t base = op1 == 13 ? (w0 << 16) | (w1 & 0xFFFF) : (w0 << 16) + uint32_t(imm16(w1));
  if (is_jr(w2, rt)) {
    *target = base;
    return true;
  }
  uint32_t w3 = peek(pc + 12), w4 = peek(pc + 16), w5 = peek(pc + 20);
  // Jump through a table: scale the index by 4, add the base, load the entry, jump to it. With
  // base 0x80010000 and index 3, the target is the word at 0x8001000C.
  bool shift = (w2 & 0xFC0007FF) == 0x80;
  bool add = (w3 & 0xFC0007FE) == 0x20 && rs_of(w3) == rt && rt_of(w3) == rd_of(w2) && rd_of(w3) == rt;
  bool load = (w4 >> 26) == 0x23 && rs_of(w4) == rt && rt_of(w4) == rt;
  // One nop may stand between the load and the jr, since a loaded register is not ready in the
  // very next instruction.
  bool jump = is_jr(w5, rt) || (w5 == 0 && is_jr(peek(pc + 24), rt));
  if (!(shift && add && load && jump)) return false;
  *target = peek(base + 4 * ctx->gpr[rt_of(w2)]);
  return true;
}

bool fail_fast() {
  // On unless the environment variable turns it off.
  static constinit VarnlodeV4::EnvSwitch fail{"PSX_FAIL_FAST_UNKNOWN_DISPATCH", EnvSwitchStyle::default_on};
  return fail.enabled();
}

}  // namespace

void psx_exc_break(GuestContext*, uint32_t code, uint32_t pc) {
  char text[64];
  std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
  psx_fatal_crash(text);
}

// The context's pc is the only location available here, so it must be current when this is called.
void psx_exc_overflow(GuestContext* ctx) {
  char text[48];
  std::snprintf(text, sizeof text, "OVERFLOW @ PC=0x%08X", ctx->pc);
  psx_fatal_crash(text);
}

void psx_exc_address_error(GuestContext* ctx, uint32_t address, uint32_t pc) {
  static int hits = 0;
  char buffer[1024];
  Report r{buffer, sizeof buffer};
  const uint32_t* g = ctx->gpr;
  r.add("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  Callback table at 0x800DFEE0:",
        address, pc, g[31], g[2], g[4], g[25], ++hits);
  // These eleven words end at 0x800DFF08, directly before the mask word read next.
  for (int i = 0; i <= 10; ++i) r.add(" [%d]=0x%08X", i, peek(0x800DFEE0 + 4 * uint32_t(i)));
  r.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", peek(0x800DFF0C), g[16], g[17], g[18]);
  psx_fatal_crash(buffer);
}

// Leaves the outcome in ctx->pc: a decoded trampoline target to go on at, or 0 for no
// continuation. Otherwise it ends the run.
void psx_exec_no_static_code(GuestContext* ctx, uint32_t pc, uint32_t key) {
  if (pc == kExceptionReturnSentinel) {
    if (psx_irq_in_exception()) {
      // Cleared before leaving the handler, because the sentinel is not a resumable address.
      ctx->pc = 0;
      psx_irq_leave_handler();
    }
    ++psx_exec_stats.reach_traps;
  } else if (pc == 0) {
    ctx->pc = 0;
    return;
  }
  if (key == 0xE10) {
    ctx->pc = 0;
    return;
  }
  // Does not return, so decode_trampoline only ever sees word-aligned addresses.
  if (pc & 3) misaligned_target(ctx, pc, key);
  uint32_t target;
  if (decode_trampoline(ctx, pc, &target)) {
    ctx->pc = target;
    return;
  }
  const uint32_t* g = ctx->gpr;
  // Both records are made before the fail-fast test, so a target that is survived is still logged.
  debug_hooks.dbg_unknown_dispatch_record(pc, key, g[31], g[4], g[5]);
  diagnostics_hooks.diag_unresolved_dispatch_note(pc, key, g[31], g[4], g[5]);
  if (!fail_fast()) {
    ctx->pc = 0;
    return;
  }
  // Has to come before psx_fatal_crash, which does not return.
  diagnostics_hooks.diag_write_last_run_report("fail_fast_unknown_dispatch", nullptr);
  char text[512];
  std::snprintf(text, sizeof text,
                "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X — see "
                "psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it — recompiler/seeds/ — "
                "and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                pc, key, g[31], g[4], g[5]);
  psx_fatal_crash(text);
}
