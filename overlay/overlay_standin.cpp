// Neutral overlay layer until native overlays land: nothing is loaded, so no
// native code ever runs, no shadow run exists and no hook is installed.
#include "overlay/overlay.h"

// No cache exists to open.
void overlay_startup(const std::vector<std::string>&, const GameConfig&, uint32_t) {}

void (*overlay_pre_store_hook)(uint32_t, uint32_t) = nullptr;
uint32_t overlay_capture_summary[64] = {};
int32_t overlay_datashard_recording = 0;

