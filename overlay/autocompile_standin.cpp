// No compile pipeline yet: autocompile answers "off" and overlays without a
// cached shard stay interpreted.
#include "overlay/cache_start.h"

bool overlay_autocompile_start(const std::vector<std::string>&, const GameConfig&, const std::string&,
                               const std::string&) {
  return false;
}
