// The built-in feature appliers: trusted plugins whose boot callback hands a
// feature's options to the owning subsystem's mod policy.
#include <climits>
#include <cstring>

#include "core/core.h"
#include "core/hooks/mods.h"
#include "modpkg/builtin_internal.h"
#include "modpkg/hooks/shell.h"
#include "platform/print.h"

namespace VarnlodeV4 {

namespace {

// The mod runtime's services, read from its table when an applier runs.
int feature_option(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                   size_t size) {
  // g_host holds the address of this wrapper and not of the hook itself, so a hook table filled in
  // after static initialisation is still the one used.
  return mods_hooks.mod_feature_option(package_id, feature_id, option_id, buffer, size);
}
int current_feature_option(const char* option_id, char* buffer, size_t size) {
  return mods_hooks.mod_current_feature_option(option_id, buffer, size);
}
int current_texture_pack(const char* resource_id, char* buffer, size_t size) {
  return mods_hooks.mod_current_texture_pack(resource_id, buffer, size);
}
int apply_hd_textures(const char* resource_id, int replacements, int dump) {
  return mods_hooks.mod_apply_hd_textures(resource_id, replacements, dump);
}

// The shell's policies, read from its table when an applier runs.
int select_load_accel(uint32_t multiplier, uint32_t release_frames) {
  return shell_hooks.shell_mod_select_load_accel(multiplier, release_frames);
}
int select_disc_speed(uint32_t divisor, uint32_t instant_budget) {
  return shell_hooks.shell_mod_select_disc_speed(divisor, instant_budget);
}
int select_bezel(const char* path) { return shell_hooks.shell_mod_select_bezel(path); }

// The real services unless a test put its own in place.
ModApplierHost g_host = {
    .feature_option = feature_option,
    .current_feature_option = current_feature_option,
    .current_texture_pack = current_texture_pack,
    .apply_hd_textures = apply_hd_textures,
    .select_load_accel = select_load_accel,
    .select_disc_speed = select_disc_speed,
    .select_bezel = select_bezel,
    .set_8mb_ram = psx_mem_set_8mb_ram,
    .pgxp_request = pgxp_mod_request,
};

// Names one feature of one package, for appliers that look their options up by fixed ids.
struct FixedFeature {
  const char* package;
  const char* feature;
};
constexpr FixedFeature kFastLoading{"psx.enhancement.fast-loading", "fast-loading"};
constexpr FixedFeature kCdSpeed{"psx.enhancement.cd-speed", "cd-speed"};
constexpr FixedFeature kPgxp{"psx.enhancement.pgxp", "pgxp"};

// Only the exact text "true" counts as set; "TRUE", "1" and a failed look-up all read as false.
bool fixed_bool(const FixedFeature& owner, const char* option) {
  char buffer[16] = {};
  return g_host.feature_option(owner.package, owner.feature, option, buffer, sizeof buffer) &&
         std::strcmp(buffer, "true") == 0;
}

// The fallback covers both a failed look-up and a text that mods_applier_integer turns down.
int fixed_integer(const FixedFeature& owner, const char* option, int fallback) {
  char buffer[32] = {};
  if (!g_host.feature_option(owner.package, owner.feature, option, buffer, sizeof buffer)) return fallback;
  return mods_applier_integer(buffer, fallback);
}

}  // namespace

// Replaces the whole table at once. The appliers call its members without a null test, so a test
// must fill in each one that its applier uses.
ModApplierHost mods_swap_applier_host(const ModApplierHost& host) {
  const ModApplierHost replaced = g_host;
  g_host = host;
  return replaced;
}

int mods_applier_integer(const char* text, int fallback) {
  if (!text || !*text) return fallback;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  // The sign is taken once, so in "+-4" the minus is left where a digit should be and the fallback
  // results.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* digits = p;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Digits are added only while the value is at most 2147483648, which keeps the multiplication
    // far from overflow. For "99999999999" the tenth digit gives 9999999999, the eleventh is read
    // but not added, and the clamp below makes it 2147483647.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
  }
  // No digits at all ("+") or anything after them ("4x", "4 ") gives the fallback.
  if (p == digits || *p != 0) return fallback;
  if (negative) value = -value;
  // Beyond the signed 32-bit range the number is held at the nearest end.
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  // With a positive fallback the result is at least 1, so callers can cast it to uint32_t without
  // a negative number wrapping round.
  return value > 0 ? static_cast<int>(value) : fallback;
}

int mods_builtin_fast_loading() {
  // Multiplier 0 means not capped. The integer option cannot express it, since a text of "0" falls
  // back to 4, so a separate switch selects it.
  if (fixed_bool(kFastLoading, "uncapped")) return g_host.select_load_accel(0, 0);
  return g_host.select_load_accel(static_cast<uint32_t>(fixed_integer(kFastLoading, "multiplier", 4)), 0);
}

int mods_builtin_cd_speed() {
  // Divisor 0 selects instant reading, and only then does the budget count; the other call passes
  // a budget of 0.
  if (fixed_bool(kCdSpeed, "instant"))
    return g_host.select_disc_speed(0, static_cast<uint32_t>(fixed_integer(kCdSpeed, "instant_budget", 32)));
  return g_host.select_disc_speed(static_cast<uint32_t>(fixed_integer(kCdSpeed, "multiplier", 4)), 0);
}

// The request returns nothing, so this applier reports success whatever the two options say.
int mods_builtin_pgxp() {
  g_host.pgxp_request(1, fixed_bool(kPgxp, "cpu_mode"), fixed_bool(kPgxp, "culling"));
  return 1;
}

int mods_builtin_bezel() {
  // Without a texture pack for "artwork" the result is 0, the same as for a path that the shell
  // refuses.
  char path[1024] = {};
  if (g_host.current_texture_pack("artwork", path, sizeof path)) return g_host.select_bezel(path);
  platform_print_text(PlatformStream::out, "varnlode: bezel artwork enabled with no image selected\n");
  return 0;
}

int mods_builtin_8mb_ram() { return g_host.set_8mb_ram(1); }

// The look-ups here take no package or feature id, unlike those of the fixed features above.
int mods_builtin_hd_textures() {
  char buffer[16] = {};
  // Replacement stays on when the option cannot be read at all.
  const bool replacements =
      !g_host.current_feature_option("replacements", buffer, sizeof buffer) || std::strcmp(buffer, "true") == 0;
  char dump_text[16] = {};
  // Dumping needs a readable "true", the reverse of replacements, which an unreadable option
  // leaves on.
  const bool dump = g_host.current_feature_option("dump", dump_text, sizeof dump_text) && std::strcmp(dump_text, "true") == 0;
  return g_host.apply_hd_textures("pack", replacements, dump);
}

namespace {

// Registration is a side effect of static initialisation. The && means that psx.cd-speed is
// registered only once psx.fast-loading was accepted, and one flag stands for both.
const bool kLoadingAndDiscRegistered = mods_register_boot_callback("psx.fast-loading", mods_builtin_fast_loading) &&
                                       mods_register_boot_callback("psx.cd-speed", mods_builtin_cd_speed);
const bool kPgxpRegistered = mods_register_boot_callback("psx.pgxp", mods_builtin_pgxp);
const bool kBezelRegistered = mods_register_boot_callback("psx.bezel", mods_builtin_bezel);
const bool kRamRegistered = mods_register_boot_callback("psx.8mb-ram", mods_builtin_8mb_ram);
const bool kHdTexturesRegistered = mods_register_boot_callback("psx.hd-textures", mods_builtin_hd_textures);

}  // namespace

bool mods_builtin_plugins_registered() {
  return kLoadingAndDiscRegistered && kPgxpRegistered && kBezelRegistered && kRamRegistered && kHdTexturesRegistered;
}

}  // namespace VarnlodeV4
