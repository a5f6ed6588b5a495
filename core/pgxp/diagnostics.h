// Precision geometry: statistics, the store, triangle and miss rings, and the
// guest address probes the debug server reads.
#pragma once

#include <cstdint>

// Named as the debug command prints them; the last six under "word".
struct PgxpStats {
  uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject,
      depth_only, w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback, tri_precise, tri_mixed,
      tri_native, rect_bypass, rect_partial, nclip_precise, nclip_disagree, nclip_corrected;
  uint64_t word_lookups, word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
};

struct PgxpStoreRingEntry {
  uint64_t sequence;
  uint32_t frame;
  uint32_t store_pc;
  uint32_t address;
  uint32_t value;
  uint8_t opcode;
  uint8_t reg;
  uint8_t source_live;
  uint8_t zero;
  uint16_t source_flags;
  uint16_t destination_flags;
  int32_t x, y;
};

// One drawn triangle as the GPU's polygon set-up saw it.
struct PgxpTriangleRecord {
  uint64_t sequence;
  uint32_t frame;
  uint32_t source_address;  // 0xFFFFFFFF: not from guest memory
  uint8_t command;
  uint8_t pass;
  uint8_t lookup_result[3];
  uint8_t word_index[3];
  int16_t x[3], y[3];
  uint32_t packed[3];
  int32_t precise_x[3], precise_y[3];  // 16.16, moved as the integer X and Y were
  uint16_t depth[3];
};

struct PgxpMissEntry {
  uint64_t sequence;
  uint32_t address;
  uint32_t packet_word;
  uint32_t shadow_value;
  uint8_t flags;
  uint8_t live;
  uint8_t reason;  // 1 untracked, 2 mismatch, 3 partial, 4 no_z
};

constexpr uint32_t kPgxpStoreRingSize = 0x40000;
constexpr uint32_t kPgxpTriangleRingSize = 0x10000;
constexpr uint32_t kPgxpMissRingSize = 8192;

void pgxp_stats_copy(PgxpStats* out);
void pgxp_count_rect(int precise);
void pgxp_count_nclip(int disagree, int corrected);
void pgxp_count_triangle(int precise_vertices);
void pgxp_tri_ring_push(const PgxpTriangleRecord* record);
uint64_t pgxp_tri_ring_view(const PgxpTriangleRecord** base, uint32_t* capacity);
uint64_t pgxp_store_ring_view(const PgxpStoreRingEntry** base, uint32_t* capacity);
uint64_t pgxp_miss_ring_view(const PgxpMissEntry** base, uint32_t* capacity);
void pgxp_set_trace_sources(const uint32_t* store_pc, const uint64_t* frame_counter);

void pgxp_probe_note(uint32_t address);
void pgxp_probe_note_tagged(uint32_t address, uint32_t tag);
uint32_t pgxp_probe_best();
void pgxp_probe_note_second(uint32_t address);
uint32_t pgxp_probe_second();
