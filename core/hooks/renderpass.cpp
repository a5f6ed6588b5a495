// No render pass ever runs: reads proceed and stray pass stores are refused.
#include "core/hooks/renderpass.h"

constinit RenderpassHooks renderpass_hooks = {
    .renderpass_check_device_read = [](uint32_t, uint32_t) { return 1; },
    .renderpass_filter_store = [](const StoreFilter*, uint32_t, uint32_t, uint32_t) -> int32_t { return 5; },
};
