/*
 * Brings the overlay system up in a fixed order: the capture file first, then the capture history,
 * the shard cache and last the overlay compiler. The cache step stores its configuration before it
 * scans, because the scan and the preload work from that configuration and the index built from
 * it. Environment switches are applied after the scan, and the active switch is turned on last, so
 * lazy lookups find nothing until then. The started flag keeps a rescan from running before all
 * this has happened.
 */
#include "overlay/cache_start.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "config/game_config.h"
#include "overlay/cache_index.h"
#include "overlay/candidates.h"
#include "overlay/capture_location.h"
#include "overlay/capture_store.h"
#include "overlay/host_services.h"
#include "overlay/native_call.h"
#include "overlay/overlay.h"
#include "overlay/overlay_log.h"
#include "overlay/switch_words.h"
#include "overlay/warm_load.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

bool started;
// Whole-image shards are mapped in the background this long after start-up.
constexpr uint32_t kWarmStartDelayMs = 5000;

bool env_on(const char* name) { return platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text(name)); }

// Unset and empty variables both come back as null, so callers need one test only.
const char* env_nonempty(const char* name) {
  const char* text = platform_env_text(name);
  return text != nullptr && *text != '\0' ? text : nullptr;
}

uint32_t env_cycles(const char* text) {
  return uint32_t(platform_env_number_parse(text, 0, 0, 0xFFFFFFFFll));
}

// Numbers are read with base 0, so 0x80010000 is hexadecimal and 65536 is decimal. Both give the
// physical address 0x00010000 after the mask. A character that starts no number is stepped over,
// which also ends the loop on trailing blanks, and zero values are dropped.
void seed_native_block(const char* text) {
  std::string list(text);
  for (char& c : list) c = (c == ',' || c == '\t') ? ' ' : c;
  const char* p = list.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    const unsigned long value = std::strtoul(p, &end, 0);
    if (end == p) {
      ++p;
      continue;
    }
    p = end;
    if (value != 0) overlay_native_block_add(uint32_t(value) & 0x1FFFFFFF);  // a full list ignores the rest
  }
  // This is the length of the whole list, not the number of addresses that this text added.
  const int32_t count = overlay_switches.native_block_count;
  overlay_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", count, count == 1 ? "y" : "ies", text);
}

// Each switch read once, in this order.
void apply_environment() {
  OverlaySwitches& s = overlay_switches;
  if (const char* text = env_nonempty("PSX_NATIVE_BLOCK")) seed_native_block(text);
  if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
    s.native_exec = 0;
    overlay_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  }
  // Full suppression wins: the rate limit is read only when this switch is off.
  if (env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
    overlay_set_irq_suppress(1, 0);
    overlay_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
  } else if (const char* text = env_nonempty("PSX_OVERLAY_IRQ_RATELIMIT")) {
    // The minimum of 1 keeps a typed 0 from making the same call as full suppression, which passes
    // a rate of 0.
    const uint32_t rate = std::max<uint32_t>(1, env_cycles(text));
    overlay_set_irq_suppress(1, rate);
    overlay_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", rate);
  }
  if (const char* text = env_nonempty("PSX_OVERLAY_IRQ_BUDGET")) {
    s.irq_budget = env_cycles(text);
    s.last_check_cycle = kOverlayNoCheckYet;
    overlay_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s.irq_budget);
  }
  if (env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
    s.irq_no_cdrom = 1;
    overlay_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
  }
  if (env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
    s.irq_defer_cdrom = 1;
    overlay_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
  }
  if (env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
    s.post_pump = 1;
    s.last_check_cycle = kOverlayNoCheckYet;
    overlay_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
  }
  if (env_on("PSX_OVERLAY_DIFF")) {
    s.diff_mode = 1;
    overlay_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  }
  if (const char* text = env_nonempty("PSX_OVERLAY_DIFF_ADDR")) {
    // Text without a leading number gives 0, and the address is kept as typed, not masked to a
    // physical one.
    s.diff_address = uint32_t(std::strtoul(text, nullptr, 0));
    overlay_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s.diff_address);
  }
  s.unit_defer = overlay_unit_defer_enabled();
}

}  // namespace

void overlay_cache_start(const std::string& root, const std::string& game_id, uint32_t config_hash) {
  overlay_host_services_init();
  OverlayCacheConfig& c = overlay_cache_config;
  c.root = root.substr(0, 511);
  c.game_id = game_id.substr(0, 63);
  c.config_hash = config_hash;
  // The canonical root is computed once on demand, so a value left from an earlier root has to be
  // dropped here.
  c.canonical_root.clear();
  overlay_datashards_set_dir(c.root.c_str(), c.game_id.c_str());
  overlay_cache_scan();
  // The preload picks from the entries the scan has just indexed, so it cannot come first.
  overlay_cache_preload_resident();
  overlay_warm_load_start(kWarmStartDelayMs);
  apply_environment();
  overlay_switches.active = 1;
  started = true;
}

// Rebuilds the index in the same order as the start-up, then clears the record of regions already
// looked in, since that record was made against the old index.
void overlay_cache_rescan() {
  if (!started || overlay_switches.load_freeze) return;
  overlay_cache_scan();
  overlay_cache_preload_resident();
  overlay_checked_regions_clear();
  overlay_load_generation_bump();
}

void overlay_after_state_load() { overlay_candidates_force_recheck(); }

void overlay_decisions_reset() { overlay_load_generation_bump(); }

int32_t overlay_cache_started() { return started; }

void overlay_startup(const std::vector<std::string>& args, const GameConfig& game, uint32_t site_fingerprint) {
  const std::filesystem::path program_dir = platform_program_dir();
  const std::string cache_root = (program_dir / "cache").string();
  const std::string fallback = (program_dir / "overlay_captures.json").string();
  std::string capture = overlay_capture_location(program_dir, game.project_root, game.name).string();
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(capture).parent_path();
  // create_directories also returns false when the folder already exists, so only false together
  // with an error counts as a failure. A bare file name has no parent and needs no folder.
  if (!parent.empty() && !std::filesystem::create_directories(parent, error) && error) {
    platform_print_stderr("varnlode: cannot create overlay capture store %s: %s\n", parent.c_str(),
                          error.message().c_str());
    capture = fallback;
  }
  if (!overlay_capture_set_path(capture.c_str())) {
    capture = fallback;
    // The fallback beside the program is the last resort; if it is refused too, start-up ends with
    // the exception.
    if (!overlay_capture_set_path(capture.c_str())) throw std::runtime_error("overlay capture path exceeds runtime limit");
  }
  overlay_capture_enable_load_log(1);
  platform_print_stdout("varnlode: additive overlay capture store = %s (+ .d history)\n", capture.c_str());
  const GameSettingsDefaults& settings = game.settings_defaults;
  std::string history;
  if (settings.overlay_capture_history && !settings.overlay_capture_persist_dir.empty()) {
    // A relative folder is placed under the project root, while an absolute one replaces the root
    // in this join.
    const std::filesystem::path folder = game.project_root / settings.overlay_capture_persist_dir;
    if (std::filesystem::create_directories(folder, error) || !error) {
      history = folder.string();
    } else {
      platform_print_stderr("varnlode: cannot create overlay capture history %s: %s\n", folder.c_str(),
                            error.message().c_str());
    }
  }
  // The history setting is passed on even when its folder could not be created; the null path then
  // tells the two cases apart.
  overlay_capture_configure_history(settings.overlay_capture_history, history.empty() ? nullptr : history.c_str(),
                                    game.name.c_str());
  overlay_cache_start(cache_root, game.name, site_fingerprint);
  // These come after the environment's addresses, which therefore take their places in the limited
  // list first.
  for (uint32_t address : settings.overlay_native_block) overlay_native_block_add(address);
  if (!settings.overlay_native_block.empty()) {
    const size_t n = settings.overlay_native_block.size();
    platform_print_stdout("varnlode: overlay native blocklist seeded with %zu entr%s\n", n, n == 1 ? "y" : "ies");
  }
  // Runs last because the compile pipeline feeds the shard cache started above. The capture path
  // handed over is the one finally accepted, after any fallback.
  overlay_autocompile_configure({args, game, program_dir, cache_root, capture});
}
