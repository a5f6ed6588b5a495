// The MDEC's save record: fixed fields, the tables, the collected parameter
// halfwords and the whole output buffer, so a frame half read out by DMA goes
// on after a load. Version 2 is written; 1 and 2 are read.
#include <algorithm>
#include <cstring>

#include "core/core.h"
#include "core/state/state_record.h"
#include "devices/mdec/mdec_state.h"

namespace {

// Turns the live MDEC state into a flat record and back. One field list, kFields, drives both
// saving and reading, so the two directions share a single layout. Saving builds a record that
// points into the live buffers; loading reads and checks a record, grows the buffers, then copies
// fields and contents over. The time of the last decode travels as a distance in cycles and is
// tied to the current cycle again on load.
constexpr uint32_t kVersion = 2;
// The sum of the fields ahead of the two blocks: 13 words (52), reserved (8), 8 flag bytes, the
// quantisation tables (128), the scale table (128), two counts (8) and since_decode (8) make 340.
// It must change with the field list.
constexpr uint32_t kFixedBytes = 340;
constexpr uint32_t kMaxHalfwords = 0x400000;
constexpr uint32_t kMaxOutputBytes = 0x800000;
// What a version-1 writer stored for "no decode".
constexpr int64_t kVersion1NoDecode = 1000;

struct MdecStateRecord {
  uint32_t version;
  uint32_t command, expected_halfwords, last_status, decode_macroblocks, decode_blocks, decode_stop_reason,
      decode_input_pos, decode_input_end, dma_in_words, dma_out_words, dma_read_underflows, output_pos;
  uint64_t reserved;
  uint8_t output_bit15, output_signed, output_depth, current_block, busy, input_full, enable_dma_in, enable_dma_out;
  uint8_t quant_luma[64];
  uint8_t quant_chroma[64];
  int16_t idct_scale[64];
  uint32_t input_count;
  uint32_t output_size;
  int64_t since_decode;
  const uint8_t* params;
  const uint8_t* output;
};

// The order here is the layout of the record. The && chain runs left to right and stops at the
// first failure, so input_count and output_size are handled before the blocks whose lengths they
// give.
constexpr auto kFields = [](auto& r, auto& v) {
  return v(r.version) && v(r.command) && v(r.expected_halfwords) && v(r.last_status) && v(r.decode_macroblocks) &&
         v(r.decode_blocks) && v(r.decode_stop_reason) && v(r.decode_input_pos) && v(r.decode_input_end) &&
         v(r.dma_in_words) && v(r.dma_out_words) && v(r.dma_read_underflows) && v(r.output_pos) && v(r.reserved) &&
         v(r.output_bit15) && v(r.output_signed) && v(r.output_depth) && v(r.current_block) && v(r.busy) &&
         v(r.input_full) && v(r.enable_dma_in) && v(r.enable_dma_out) && v(r.quant_luma) && v(r.quant_chroma) &&
         v(r.idct_scale) && v(r.input_count) && v(r.output_size) && v(r.since_decode) &&
         v.block(r.params, 2 * size_t(r.input_count)) && v.block(r.output, r.output_size);
};

// The limits bound what a load may allocate. output_pos must not pass output_size, because the
// readers subtract the two as unsigned numbers and would wrap.
bool record_valid(const MdecStateRecord& r) {
  return (r.version == 1 || r.version == 2) && r.input_count <= kMaxHalfwords && r.output_size <= kMaxOutputBytes &&
         r.output_pos <= r.output_size && r.expected_halfwords <= kMaxHalfwords;
}

// The fixed fields and tables, which the state and the record name alike.
template <class To, class From>
void copy_fixed(To& to, const From& from) {
  // Serves both directions, so a new field has to be added here too: otherwise it is saved as zero
  // and left unchanged by a load. Buffer pointers and capacities stay out, since they belong to
  // the live state.
  to.command = from.command;
  to.expected_halfwords = from.expected_halfwords;
  to.last_status = from.last_status;
  to.decode_macroblocks = from.decode_macroblocks;
  to.decode_blocks = from.decode_blocks;
  to.decode_stop_reason = from.decode_stop_reason;
  to.decode_input_pos = from.decode_input_pos;
  to.decode_input_end = from.decode_input_end;
  to.dma_in_words = from.dma_in_words;
  to.dma_out_words = from.dma_out_words;
  to.dma_read_underflows = from.dma_read_underflows;
  to.output_pos = from.output_pos;
  to.output_bit15 = from.output_bit15;
  to.output_signed = from.output_signed;
  to.output_depth = from.output_depth;
  to.current_block = from.current_block;
  to.busy = from.busy;
  to.input_full = from.input_full;
  to.enable_dma_in = from.enable_dma_in;
  to.enable_dma_out = from.enable_dma_out;
  std::memcpy(to.quant_luma, from.quant_luma, sizeof to.quant_luma);
  std::memcpy(to.quant_chroma, from.quant_chroma, sizeof to.quant_chroma);
  std::memcpy(to.idct_scale, from.idct_scale, sizeof to.idct_scale);
  to.input_count = from.input_count;
  to.output_size = from.output_size;
}

// The record borrows the live buffers instead of copying them, so it must be used before they grow
// or change.
MdecStateRecord live_record() {
  MdecStateRecord r{};
  r.version = kVersion;
  copy_fixed(r, mdec);
  r.since_decode = mdec_cycles_since_decode();
  r.params = reinterpret_cast<const uint8_t*>(mdec.params);
  r.output = mdec.output;
  return r;
}

// Summed in 64 bits, since twice a 32-bit count can pass the 32-bit range; mdec_state_size then
// reports 0 and mdec_save_state writes nothing.
uint64_t record_size() { return kFixedBytes + 2 * uint64_t(mdec.input_count) + mdec.output_size; }

}  // namespace

uint32_t mdec_state_size() {
  const uint64_t size = record_size();
  return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

void mdec_save_state(uint8_t* buffer) {
  if (!buffer || mdec_state_size() == 0) return;
  state_record::save(live_record(), kFields, buffer, mdec_state_size());
}

namespace {

bool read_record(MdecStateRecord& r, const uint8_t* buffer, uint32_t size) {
  return buffer && size >= kFixedBytes && state_record::read(r, kFields, buffer, size, record_valid);
}

}  // namespace

bool mdec_state_valid(const uint8_t* buffer, uint32_t size) {
  MdecStateRecord r{};
  return read_record(r, buffer, size);
}

// Every check and both allocations come before anything changes, so a
// refused record leaves the MDEC as it was.
bool mdec_load_state(const uint8_t* buffer, uint32_t size) {
  MdecStateRecord r{};
  if (!read_record(r, buffer, size)) return false;
  void* params = mdec.params;
  void* output = mdec.output;
  // Room for the halfwords a loaded command still collects, too.
  const uint32_t halfwords = std::max({r.input_count, r.expected_halfwords, 1u});
  if (!mdec_grow(&params, &mdec.params_capacity, halfwords, 256, 2)) return false;
  // Stored at once: realloc may have moved the block, and the next growth can still return early.
  // The old contents moved along, so a refusal there loses nothing.
  mdec.params = static_cast<uint16_t*>(params);
  if (!mdec_grow(&output, &mdec.output_capacity, std::max(r.output_size, 1u), 4096, 1)) return false;
  mdec.output = static_cast<uint8_t*>(output);
  MdecState& s = mdec;
  copy_fixed(s, r);
  if (r.input_count) std::memcpy(s.params, r.params, 2 * size_t(r.input_count));
  if (r.output_size) std::memcpy(s.output, r.output, r.output_size);
  const int64_t now = int64_t(psx_scheduler.cycle);
  const bool none = r.since_decode < 0 || (r.version == 1 && r.since_decode == kVersion1NoDecode) ||
                    r.since_decode > now;
  // A decode 300 cycles before the save, loaded at cycle 5000, is placed at 4700. A distance
  // greater than the current cycle would land before zero and counts as no decode.
  mdec_last_decode_cycle.store(none ? kMdecNoDecode : now - r.since_decode, std::memory_order_relaxed);
  return true;
}
