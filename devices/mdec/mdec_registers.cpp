// The MDEC's registers: command and parameter input, the status word, the
// output reads and the time of the last decode.
#include "devices/mdec/mdec_registers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "devices/mdec/mdec_state.h"

// Holds the one MDEC state and moves words through it. An input word is either a new command or,
// while a command still lacks parameters, two more halfwords for it; the last halfword runs the
// command at once. The decoder's output then waits in a buffer that register reads and DMA reads
// drain from the same position. DMA input stops while output waits, and the status word is worked
// out afresh from these counters at each read.
MdecState mdec;
uint32_t mdec_decodes;
std::atomic<int64_t> mdec_last_decode_cycle{kMdecNoDecode};

namespace {

// 10 ms at the console's 33.8688 MHz CPU clock.
constexpr uint32_t kCyclesPer10Ms = 338688;
constexpr uint32_t kCyclesPer5Ms = 169344;

bool output_waiting() { return mdec.output_pos < mdec.output_size; }
bool wants_parameters() { return mdec.busy && mdec.input_count < mdec.expected_halfwords; }

void go_idle() {
  mdec.busy = 0;
  mdec.expected_halfwords = 0;
}

void take_command(uint32_t word) {
  mdec.command = word;
  mdec.output_bit15 = (word >> 25) & 1;
  mdec.output_signed = (word >> 26) & 1;
  mdec.output_depth = (word >> 27) & 3;
  mdec.current_block = 4;
  mdec.input_count = 0;
  mdec.busy = 1;
  mdec.input_full = 0;
  // The top three bits choose the command. 0x38000020 gives command 1 with depth 3 and 0x20
  // parameter words, so 64 halfwords are expected. Command 2 takes 64 bytes or, with bit 0 set,
  // 128.
  switch (word >> 29) {
    case 1: mdec.expected_halfwords = (word & 0xFFFF) * 2; break;
    case 2: mdec.expected_halfwords = (word & 1) ? 64 : 32; break;
    case 3: mdec.expected_halfwords = 64; break;
    default: mdec.expected_halfwords = 0; break;
  }
  // Without parameters there is nothing to collect or run, so the command ends here; its output
  // format bits stay set.
  if (mdec.expected_halfwords == 0) return go_idle();
  void* params = mdec.params;
  // Room for the whole command is made now, because the code that stores halfwords does not check
  // the capacity.
  if (!mdec_grow(&params, &mdec.params_capacity, mdec.expected_halfwords, 256, 2)) return go_idle();
  mdec.params = static_cast<uint16_t*>(params);
}

// Call only while wants_parameters() holds. After the last halfword the command has run and the
// counters may have changed.
void take_halfword(uint16_t h) {
  mdec.params[mdec.input_count++] = h;
  if (mdec.input_count == mdec.expected_halfwords) mdec_execute_command();
}

uint32_t status_word() {
  // Words still missing, minus one, with an odd halfword rounded up: 64 missing halfwords give 31,
  // and 2 or 1 give 0. At least one is missing in this branch, so the subtraction cannot wrap.
  uint32_t s = wants_parameters() ? ((mdec.expected_halfwords - mdec.input_count + 1) >> 1) - 1 : 0xFFFF;
  s &= 0xFFFF;
  s |= uint32_t(mdec.current_block & 7) << 16;
  s |= uint32_t(mdec.output_bit15 & 1) << 23;
  s |= uint32_t(mdec.output_signed & 1) << 24;
  s |= uint32_t(mdec.output_depth & 3) << 25;
  if (output_waiting() && mdec.enable_dma_out) s |= 1u << 27;
  if (mdec_input_ready() && mdec.enable_dma_in) s |= 1u << 28;
  if (mdec.busy) s |= 1u << 29;
  // The exact opposite of mdec_input_ready(); a change to one needs the same change in the other.
  if (output_waiting() || (mdec.busy && !wants_parameters())) s |= 1u << 30;
  if (!output_waiting()) s |= 1u << 31;
  return s;
}

}  // namespace

bool mdec_grow(void** buffer, uint32_t* capacity, uint32_t need, uint32_t first, uint32_t element_size) {
  if (need <= *capacity) return true;
  // Counted in 64 bits so that doubling cannot wrap. A need of 600 with first = 256 goes 256, 512,
  // 1024. Capacities count elements, not bytes.
  uint64_t grown = *capacity ? *capacity : first;
  while (grown < need) grown *= 2;
  if (grown > 0xFFFFFFFFu) return false;
  void* p = std::realloc(*buffer, size_t(grown) * element_size);
  if (!p) return false;
  *buffer = p;
  *capacity = uint32_t(grown);
  return true;
}

void mdec_clear_fields() {
  // The buffers are owned through these pointers, so they are carried across the wipe with their
  // capacities. Their contents are dropped, as the sizes and positions become 0.
  MdecState kept = mdec;
  mdec = {};
  mdec.params = kept.params;
  mdec.params_capacity = kept.params_capacity;
  mdec.output = kept.output;
  mdec.output_capacity = kept.output_capacity;
  std::memcpy(mdec.quant_luma, kept.quant_luma, sizeof mdec.quant_luma);
  std::memcpy(mdec.quant_chroma, kept.quant_chroma, sizeof mdec.quant_chroma);
  std::memcpy(mdec.idct_scale, kept.idct_scale, sizeof mdec.idct_scale);
}

bool mdec_input_ready() { return !output_waiting() && (!mdec.busy || mdec.input_count < mdec.expected_halfwords); }
bool mdec_output_ready() { return output_waiting(); }

void mdec_write_command(uint32_t word) {
  if (!wants_parameters()) return take_command(word);
  take_halfword(uint16_t(word));
  // Asked again because the low halfword may have been the last one, with the command already run;
  // the upper half is then dropped.
  if (wants_parameters()) take_halfword(uint16_t(word >> 16));
}

void mdec_write_command_word(uint32_t word) { mdec_write_command(word); }

// Returns how many words were taken, which is fewer than count when a command leaves output
// waiting.
uint32_t mdec_dma_write(const uint8_t* words, uint32_t count) {
  uint32_t taken = 0;
  while (taken < count && !output_waiting()) {
    if (!wants_parameters()) {
      uint32_t word;
      std::memcpy(&word, words + 4 * taken++, 4);
      take_command(word);
      continue;
    }
    const uint32_t wanted = (mdec.expected_halfwords - mdec.input_count + 1) / 2;
    const uint32_t n = std::min(wanted, count - taken);
    // With 3 halfwords missing, 2 words are consumed but 3 halfwords copied, so the copy stays
    // within the room made for the command.
    uint32_t halfwords = std::min(2 * n, mdec.expected_halfwords - mdec.input_count);
    std::memcpy(mdec.params + mdec.input_count, words + 4 * taken, 2 * size_t(halfwords));
    mdec.input_count += halfwords;
    taken += n;
    if (mdec.input_count == mdec.expected_halfwords) mdec_execute_command();
  }
  return taken;
}

uint32_t mdec_read_output_word() {
  if (!output_waiting()) {
    ++mdec.dma_read_underflows;
    return 0;
  }
  uint32_t word = 0;
  // A short last word is padded with zero bytes: of 6 bytes, the second read returns 2 and leaves
  // the upper half 0.
  const uint32_t n = std::min(4u, mdec.output_size - mdec.output_pos);
  std::memcpy(&word, mdec.output + mdec.output_pos, n);
  mdec.output_pos += n;
  ++mdec.dma_out_words;
  if (mdec.output_pos >= mdec.output_size) mdec.output_pos = mdec.output_size = 0;
  return word;
}

// Whole words in one copy; a short last word through the word reader.
uint32_t mdec_dma_read(uint32_t* words, uint32_t count) {
  // Relies on output_pos never passing output_size. Unlike the register read, an empty buffer here
  // returns 0 words and counts no underflow.
  const uint32_t whole = std::min(count, (mdec.output_size - mdec.output_pos) / 4);
  if (whole) {
    std::memcpy(words, mdec.output + mdec.output_pos, 4 * size_t(whole));
    mdec.output_pos += 4 * whole;
    mdec.dma_out_words += whole;
    if (mdec.output_pos >= mdec.output_size) mdec.output_pos = mdec.output_size = 0;
  }
  uint32_t n = whole;
  for (; n < count && output_waiting(); ++n) words[n] = mdec_read_output_word();
  return n;
}

void mdec_dma_in_finished(uint32_t, uint32_t words) { mdec.dma_in_words += words; }

uint32_t mdec_read_register(uint32_t address) {
  if ((address & 7) == 0) return mdec_read_output_word();
  mdec.last_status = status_word();
  return mdec.last_status;
}

void mdec_write_register(uint32_t address, uint32_t value) {
  if ((address & 7) == 0) return mdec_write_command(value);
  if (value & 0x80000000) {
    mdec_clear_fields();
    mdec.output_depth = kMdecDepth15;
    mdec.current_block = 4;
  }
  // Set after the reset, which would wipe them: one write can reset the MDEC and enable its DMA
  // requests.
  mdec.enable_dma_in = (value >> 30) & 1;
  mdec.enable_dma_out = (value >> 29) & 1;
}

int64_t mdec_cycles_since_decode() {
  const int64_t last = mdec_last_decode_cycle.load(std::memory_order_relaxed);
  // Both values are read atomically, since the watchdog asks for the decode time too. A decode
  // cycle ahead of the counter also yields -1.
  const int64_t now = int64_t(std::atomic_ref<uint64_t>(psx_scheduler.cycle).load(std::memory_order_relaxed));
  if (last == kMdecNoDecode || last > now) return -1;
  return now - last;
}

bool mdec_recently_active(uint32_t n) {
  const int64_t since = mdec_cycles_since_decode();
  // For n = 2 the limit is 677376 + 169344 = 846720 cycles, or 25 ms; the product is formed in 64
  // bits.
  return since >= 0 && since <= int64_t(n) * kCyclesPer10Ms + kCyclesPer5Ms;
}

uint32_t mdec_decode_count() { return mdec_decodes; }

void mdec_state_snapshot(MdecStateSnapshot* out) {
  if (!out) return;
  // The values are matched by position, so their order must follow the declaration of
  // MdecStateSnapshot.
  const MdecState& s = mdec;
  *out = {s.command,        s.expected_halfwords, s.input_count,        s.output_size,        s.output_pos,
          s.output_depth,   s.output_signed,      s.output_bit15,       s.busy,               s.input_full,
          s.enable_dma_in,  s.enable_dma_out,     s.last_status,        s.decode_macroblocks, s.decode_blocks,
          s.decode_stop_reason, s.decode_input_pos, s.decode_input_end, s.dma_in_words,       s.dma_out_words,
          s.dma_read_underflows};
}

uint32_t mdec_trace_count() { return 0; }
uint32_t mdec_trace_read(void*, uint32_t) { return 0; }
void mdec_trace_clear() {}

namespace {
constexpr DeviceSection kMdecSections[] = {{.id = kSectionMdec,
                                            .size = mdec_state_size,
                                            .save = mdec_save_state,
                                            .load = mdec_load_state,
                                            .size_allowed = section_length_fits_32_bits,
                                            .payload_allowed = mdec_state_valid,
                                            .required_from = kStateOldestVersion}};
}  // namespace

// constinit demands initialisation at compile time, so the entry is complete before dynamic
// initialisers run.
constinit const DeviceEntry kMdecDevice = {
    .name = "mdec",
    .registers = mdec_register_lanes<mdec_read_register, mdec_write_register>(),
    .reset = mdec_init,
    .sections = kMdecSections,
    .snapshot = device_snapshot<MdecStateSnapshot, mdec_state_snapshot>("mdec_state"),
};
