// Overlay native compilation: what other subsystems may use. What the core
// asks of it is core/hooks/overlay.h; the words the memory fast paths check
// are core/mem/access_watch.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/hooks/overlay.h"
#include "core/mem/access_watch.h"
#include "overlay/autocompile.h"
#include "overlay/cache_index.h"
#include "overlay/cache_start.h"
#include "overlay/candidates.h"
#include "overlay/capture_location.h"
#include "overlay/capture_store.h"
#include "overlay/datashards.h"
#include "overlay/fingerprint.h"
#include "overlay/host_services.h"
#include "overlay/manifest.h"
#include "overlay/native_abi.h"
#include "overlay/native_call.h"
#include "overlay/overlay_log.h"
#include "overlay/shadow.h"
#include "overlay/shard_cache.h"
#include "overlay/shard_loader.h"
#include "overlay/status_json.h"
#include "overlay/switch_words.h"
#include "overlay/warm_load.h"

struct GameConfig;

// Opens the overlay cache for the game on start-up's own thread; throws when
// the cache cannot be used.
void overlay_startup(const std::vector<std::string>& args, const GameConfig& game, uint32_t site_fingerprint);

// Fills the core's overlay hooks with this layer's answers.
void overlay_install_hooks();
