// The GTE's precision records: suspension and hold, the precision epoch, the
// screen-position table of geometry correction with its render-pass
// checkpoint, the projected-vertex records and the precise NCLIP sign.
#pragma once

#include <cstdint>

// Overlay shadow runs: 1 when this call suspended tracking, 0 when it already was.
int32_t pgxp_suspend();
void pgxp_resume();
int gte_precision_hold();
void gte_precision_release();
void gte_precision_reset();
uint32_t gte_precision_epoch();

// Geometry correction: the table of unrounded positions by integer screen point.
int gte_geometry_correction_enable(int on);
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* stale, uint32_t* conflicts);
uint32_t gte_geometry_correction_hits();
int gte_screen_position_lookup(uint32_t packed_sxy, int32_t* x16, int32_t* y16);
int gte_screen_position_peek(uint32_t packed_sxy, int32_t* x16, int32_t* y16);

void gte_precision_checkpoint_begin();
void gte_precision_checkpoint_end();

// Projected-vertex records for the GPU's native-wide projection correction.
struct GteVertexRecordView {
  uint32_t hash;
  uint32_t caller;
  int32_t view_x, view_y, view_z;
  uint32_t h;
};
void gte_vertex_records_enable(int on);
int gte_vertex_records_lookup(uint32_t packed_sxy, GteVertexRecordView out[2]);

// The GPU's precise vertex by the guest address of its word.
int pgxp_gpu_vertex(uint32_t address, uint32_t packed, int32_t* x16, int32_t* y16, int32_t* z);
int gte_shadow_enable_forward(int on);

// ---- Precise NCLIP sign ----

struct GteNclipSiteStat {
  uint32_t key, count, flips, edge, frame;
};
struct GteNclipHookStat {
  uint32_t key, calls, changed, unmatched, frame;
};
int gte_nclip_precise_sign(int32_t value, int32_t* sign);
int gte_nclip_precise_sign_prev(int32_t value, int32_t* sign);
int32_t gte_nclip_sign_hook(int32_t value, uint32_t key);
void gte_nclip_counters(uint64_t* precise, uint64_t* failed, uint64_t* flips);
int gte_nclip_site_stats(GteNclipSiteStat* out, int n);
int gte_nclip_hook_stats(GteNclipHookStat* out, int n);
void gte_nclip_stats_clear();
void gte_set_nclip_hook_enabled(int on);
int gte_nclip_hook_enabled();
