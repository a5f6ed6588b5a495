// Neutral overlay layer until native overlays land: there is no cache to
// open; the core's tables answer for the rest.
#include "overlay/overlay.h"

// No cache exists to open.
void overlay_startup(const std::vector<std::string>&, const GameConfig&, uint32_t) {}
