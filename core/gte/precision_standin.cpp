// Neutral precision records until precision geometry is built: tracking
// reports itself suspended, so no hand-off, record or statistic is made.
#include "core/gte/gte_internal.h"

namespace VarnlodeV4 {

bool gte_precision_suspended() { return true; }
void gte_precision_vertex(const GteWorkRegs&, const GteVertexHandoff&) {}
void gte_precision_nclip(GteWorkRegs&) {}
int32_t gte_vertex_records_enabled() { return 0; }
void gte_vertex_record_add(uint32_t, uint32_t, const GteVector&, const GteWorkRegs&) {}
void gte_precision_after_load() {}

}  // namespace VarnlodeV4
