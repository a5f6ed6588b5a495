// Neutral render passes until the real ones land: no pass ever runs, so reads
// proceed and stray pass stores are refused.
#include "framegen/framegen.h"

int renderpass_check_device_read(uint32_t, uint32_t) { return 1; }

int32_t renderpass_filter_store(const StoreFilter*, uint32_t, uint32_t, uint32_t) { return 5; }
