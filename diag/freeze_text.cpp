/*
 * Turns watchdog samples and the running guest's state into JSON pieces that are appended to a
 * ReportText the caller owns. FreezeLines tracks whether a comma is due, while the ring and CPU
 * functions write their own punctuation and leave the comma after them to the caller. The CPU
 * block reads the live guest context and memory at the moment of the call, not the sample, so it
 * can be newer than the counters printed beside it.
 */
#include "diag/freeze_text.h"

#include "core/mem/mem.h"
#include "core/mem/memory_map.h"
#include "core/run/bios_dispatch_words.h"
#include "core/run/guest_context.h"
#include "core/run/run.h"
#include "diag/last_run_report.h"

// The separator goes in front of each key, since a line cannot know whether another follows.
// Exactly one value must be written before the next call.
void FreezeLines::key(const char* name) {
  out_.text(first_ ? "  \"" : ",\n  \"");
  first_ = false;
  out_.text(name);
  out_.text("\":");
}

void FreezeLines::number(const char* name, uint64_t value) {
  key(name);
  out_.number(value);
}

void FreezeLines::signed_number(const char* name, int64_t value) {
  key(name);
  out_.signed_number(value);
}

void FreezeLines::guest(const char* name, uint32_t value) {
  key(name);
  out_.guest_hex(value);
}

void FreezeLines::hex16(const char* name, uint16_t value) {
  key(name);
  out_.guest_hex16(value);
}

// The value goes out unquoted and unescaped, so it must already be valid JSON, such as null or an
// object.
void FreezeLines::raw(const char* name, const char* value) {
  key(name);
  out_.text(value);
}

void FreezeLines::quoted(const char* name, const char* value, size_t field) {
  key(name);
  out_.quoted(value, field);
}

namespace {

void sample_line(ReportText& out, const HeartbeatSample& s) {
  out.text("    {\"wall\":");
  out.signed_number(s.wall);
  const struct {
    const char* name;
    uint64_t value;
  } numbers[] = {{",\"frame\":", s.frame}, {",\"cyc\":", s.cycle}, {",\"exc_re\":", s.reentry_blocks},
                 {",\"dirty_insns\":", s.dirty_insns}};
  for (const auto& number : numbers) {
    out.text(number.name);
    out.number(number.value);
  }
  out.text(",\"cur_fn\":");
  out.guest_hex(s.current_func);
  out.text(",\"store_pc\":");
  out.guest_hex(s.store_pc);
  out.text(",\"i_stat\":");
  out.guest_hex(s.i_stat);
  out.text(",\"sio_stat\":");
  out.guest_hex16(s.sio_stat);
  out.text(",\"sio_ctrl\":");
  out.guest_hex16(s.sio_ctrl);
  const struct {
    const char* name;
    uint64_t value;
  } tail[] = {{",\"in_exc\":", s.in_exception}, {",\"mc_max\":", s.card_max_state}, {",\"t1_count\":", s.t1_count},
              {",\"t1_irq_fired\":", s.t1_irq_fired}, {",\"tcp_ms\":", s.send_stall_ms}};
  for (const auto& number : tail) {
    out.text(number.name);
    out.number(number.value);
  }
  out.text("}");
}

}  // namespace

void diag_bail_counter_lines(FreezeLines& lines) {
  const RecBiosDispatchCounters& bails = rec_bios_dispatch_counters;
  lines.number("bail_first", bails.bail_first);
  lines.number("bail_resolved", bails.bail_resolved);
  lines.number("bail_flattened", bails.bail_flattened);
  // The dispatch loop has no anomalous case to count.
  lines.number("bail_anomaly", 0);
}

void diag_heartbeat_ring_json(ReportText& out, const HeartbeatRing& ring) {
  // Clamped once, so the loop bound and the start index agree. A count of 0 gives an empty list.
  const uint32_t count = ring.count < kHeartbeatSamples ? ring.count : kHeartbeatSamples;
  out.text("[");
  for (uint32_t i = 0; i < count; ++i) {
    out.text(i == 0 ? "\n" : ",\n");
    // Starts count slots behind the write position and wraps. With write 1 and count 3 the slots
    // are 62, 63 and 0; with write 5 and count 3 they are 2, 3 and 4.
    sample_line(out, ring.samples[(ring.write + kHeartbeatSamples - count + i) % kHeartbeatSamples]);
  }
  out.text("\n  ]");
}

void diag_cpu_block(ReportText& out) {
  // Without a running context the registers all print as zero, so the keys stay the same.
  const GuestContext* context = psx_running_context;
  const uint32_t sr = context ? context->cop0[12] : 0;
  const struct {
    const char* name;
    uint32_t value;
  } words[] = {{"{\"pc\":", context ? context->pc : 0},       {",\"hi\":", context ? context->hi : 0},
               {",\"lo\":", context ? context->lo : 0},       {",\"sr\":", sr},
               {",\"cause\":", context ? context->cop0[13] : 0}, {",\"epc\":", context ? context->cop0[14] : 0}};
  out.text("  \"cpu\":");
  for (const auto& word : words) {
    out.text(word.name);
    out.guest_hex(word.value);
  }
  out.text(",\"iec\":");
  // Bit 0 of the status register is the current interrupt enable and bit 10 the mask bit of the
  // hardware interrupt line.
  out.number(sr & 1);
  out.text(",\"im2\":");
  out.number((sr >> 10) & 1);
  out.text(",\"gpr\":[");
  for (int i = 0; i < 32; ++i) {
    if (i > 0) out.text(",");
    out.guest_hex(context ? context->gpr[i] : 0);
  }
  out.text("]},\n  \"scratchpad\":\"");
  const uint8_t* scratchpad = psx_mem_scratchpad();
  if (scratchpad != nullptr) out.hex_bytes(scratchpad, kScratchpadBytes);
  out.text("\",\n  \"ram_peeks\":{");
  // Both addresses are rounded down to a word. The windows start before them: 32 bytes on either
  // side of ra, and 16 before to 32 after s0.
  const uint32_t ra = context ? context->gpr[31] & ~3u : 0;
  const uint32_t s0 = context ? context->gpr[16] & ~3u : 0;
  diag_report_peek(out, "ra", ra - 32, 64, false);
  diag_report_peek(out, "s0", s0 - 16, 48, true);
  uint32_t word = 0;
  const uint8_t* ram = psx_mem_ram();
  const uint32_t size = psx_mem_ram_size();
  // A MIPS call returns past its delay slot, so the call sits 8 bytes before ra. Dropping the top
  // three bits maps the cached and uncached views to one physical address: ra 0x80012348 gives
  // 0x00012340.
  const uint32_t call_site = (ra - 8) & 0x1FFFFFFF;
  // ra > 7 keeps the subtraction from wrapping. The mask folds RAM mirrors below 8 MiB and needs a
  // power-of-two size. A failed test leaves word 0, whose opcode selects the empty entry.
  if (context != nullptr && ra > 7 && ram != nullptr && size != 0 && call_site < 0x800000 &&
      (call_site & (size - 1)) + 4 <= size) {
    const uint8_t* at = ram + (call_site & (size - 1));
    word = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
  }
  const uint32_t opcode = word >> 26;
  // Opcodes 2 and 3 are j and jal, whose target is a 26-bit word index within the current 256 MiB
  // region. Word 0x0C012345 called from 0x80012340 gives 0x80048D14. A call through a register has
  // no target in its word.
  if (opcode == 2 || opcode == 3) {
    diag_report_peek(out, "jal_target", ((ra - 8) & 0xF0000000) | ((word & 0x03FFFFFF) << 2), 64, true);
  } else {
    out.text(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
  }
  diag_report_peek(out, "overlay_80165000", 0x80165000, 64, true);
  out.text("}");
}
