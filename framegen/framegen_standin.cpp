// Neutral render passes and dynamic resolution until the real ones land: no
// pass ever runs, so reads proceed and stray pass stores are refused; a
// request for dynamic resolution is kept, its programs never build and the
// scale stays fixed.
#include "framegen/framegen.h"

int renderpass_check_device_read(uint32_t, uint32_t) { return 1; }

int32_t renderpass_filter_store(const StoreFilter*, uint32_t, uint32_t, uint32_t) { return 5; }

namespace {
int32_t dynamic_resolution_requested = 0;
}  // namespace

void set_dynamic_resolution(int32_t on) { dynamic_resolution_requested = on != 0 ? 1 : 0; }
int32_t dynres_requested() { return dynamic_resolution_requested; }
int dynres_build_rescale_programs() { return 0; }
int dynres_get_ceiling() { return 0; }
