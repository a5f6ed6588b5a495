// Site lists, their lookups and the widened results.
#include "gpu/widescreen/ws_sites.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "core/core.h"
#include "gpu/widescreen/ws_cull.h"
#include "gpu/widescreen/ws_geometry.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_state.h"
#include "platform/print.h"

namespace {

// Keeps the tables of guest instruction addresses that need widened screen tests, and computes the
// results used there. Setters fill the tables with addresses cut to 29 bits, then sites_changed
// rebuilds the shared address filter and tells the interpreter whether to look for sites at all.
// The predicates give the exact answer for one address, since the filter can only rule addresses
// out. Replacements based on the margin read it at each call, so a changed margin needs no
// rebuild.
constexpr uint32_t kSegmentMask = 0x1FFFFFFF;
constexpr int kSignedBoundCap = 64;
constexpr int kBackdropSiteCap = 16;
constexpr int kScreenImmCap = 8;

// The first `count` addresses are masked, ascending and free of duplicates; the binary search in
// listed() depends on it.
struct WsSiteList {
  uint32_t addresses[kWsSiteCap];
  int32_t count;
};

// Indexed by WsSiteFamily, so the order must follow the enum.
const char* const kFamilyKeys[kWsSiteFamilies] = {
    "bias_sites",   "bias_lower_sites", "slti_sites", "slti_lower_sites",  "range_sites",
    "vxrange_sites", "depth_sites",     "negsub_sites", "bltz_sites",      "bgez_sites",
    "branch_keep_sites", "plane_nx_sites", "xclip_load_sites", "clip_edge_x_load_sites"};

struct Sites {
  WsSiteList lists[kWsSiteFamilies];
  uint32_t clip_edge_width = 320;
  uint32_t signed_bound_address[kSignedBoundCap], signed_bound_word[kSignedBoundCap];
  int signed_bound_count = 0;
  // Two widths because x < 321 is another way to write x <= 320. Only the first screen_w_count and
  // screen_h_count entries are compared, so the zeros behind them never match.
  uint32_t screen_w[kScreenImmCap] = {320, 321}, screen_h[kScreenImmCap] = {224, 241};
  int screen_w_count = 2, screen_h_count = 2;
  bool auto_screen_x = false, auto_backdrop = false;
  uint32_t backdrop_x[kBackdropSiteCap];
  int backdrop_x_count = 0;
  int loaded_families = 0;  // families holding at least one site
  uint64_t limit_calls = 0, limit_inactive = 0;
  uint32_t limit_max_in = 0, limit_max_out = 0;
};
// Static storage starts at zero, so the lists are empty before any loader runs.
Sites sites;

int32_t margin() { return int32_t(gpu_ws_margin()); }

// Rounds to the nearest integer, halves away from zero: 5/2 gives 3 and -5/2 gives -3. The divisor
// must be positive.
int32_t round_div_away(int64_t num, int64_t den) {
  return int32_t(num >= 0 ? (num + den / 2) / den : (num - den / 2) / den);
}

// Address bits 2 to 17 choose one of 65536 bits: 0x80012340 gives 0x48D0, which is bit 16 of word
// 0x123. Addresses 0x40000 bytes apart share a bit, so a set bit only means that the exact lookup
// must follow.
void mark(uint32_t address) {
  const uint32_t h = (address >> 2) & 0xFFFF;
  gpu_ws_site_filter[h >> 6] |= uint64_t(1) << (h & 63);
}

// After any list changed: the family count, the address filter and the
// interpreter's choice of operations.
void sites_changed() {
  sites.loaded_families = 0;
  // Sites can share a bit, so one site's bit cannot be cleared alone; the filter is emptied and
  // every table marked again.
  std::fill(std::begin(gpu_ws_site_filter), std::end(gpu_ws_site_filter), 0);
  for (const WsSiteList& l : sites.lists) {
    sites.loaded_families += l.count > 0;
    for (int i = 0; i < l.count; ++i) mark(l.addresses[i]);
  }
  for (int i = 0; i < sites.signed_bound_count; ++i) mark(sites.signed_bound_address[i]);
  for (int i = 0; i < sites.backdrop_x_count; ++i) mark(sites.backdrop_x[i]);
  gpu_ws_mark_cull_sites(mark);
  gpu_local_viewport_mark_width_sites(mark);
  // Automatic sites can be anywhere: every candidate asks.
  if (sites.auto_screen_x || sites.auto_backdrop) std::fill(std::begin(gpu_ws_site_filter), std::end(gpu_ws_site_filter), ~0ull);
  // Comes last because gpu_ws_any_sites reads the family count made above.
  psx_interp_set_ws_sites(gpu_ws_any_sites(), sites.auto_backdrop);
}

// Replaces the family's whole list; a null pointer or negative count empties it. Entries past the
// cap are cut whether or not report_cap prints the message. Returns the number of distinct
// addresses kept.
int load(WsSiteFamily family, const int32_t* addresses, int count, bool report_cap) {
  WsSiteList& list = sites.lists[family];
  if (!addresses || count < 0) count = 0;
  if (count > kWsSiteCap && report_cap)
    platform_print_stderr(
        "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
        "interpreted code\n",
        kFamilyKeys[family], count, kWsSiteCap);
  const int kept = std::min(count, kWsSiteCap);
  // Masking comes before the sort, because it changes the order and lets segment aliases merge:
  // 0x80010000 and 0xA0010000 both become 0x00010000.
  for (int i = 0; i < kept; ++i) list.addresses[i] = uint32_t(addresses[i]) & kSegmentMask;
  std::sort(list.addresses, list.addresses + kept, gpu_ws_compare_u32);
  list.count = int32_t(std::unique(list.addresses, list.addresses + kept) - list.addresses);
  sites_changed();
  return list.count;
}

bool listed(WsSiteFamily family, uint32_t address) {
  const WsSiteList& l = sites.lists[family];
  return l.count > 0 && std::binary_search(l.addresses, l.addresses + l.count, address & kSegmentMask);
}

template <typename T>
bool in(const T* values, int count, T value) {
  return std::find(values, values + count, value) != values + count;
}

}  // namespace

int gpu_ws_load_site_list(WsSiteFamily family, const int32_t* addresses, int count) {
  return load(family, addresses, count, true);
}

void gpu_ws_set_bias_slti_range_sites(const int32_t* bias, int n_bias, const int32_t* slti, int n_slti,
                                      const int32_t* range, int n_range) {
  load(kWsBiasSites, bias, n_bias, true);
  load(kWsSltiSites, slti, n_slti, true);
  load(kWsRangeSites, range, n_range, true);
}

void gpu_ws_set_bias_lower_sites(const int32_t* a, int n) { load(kWsBiasLowerSites, a, n, false); }
void gpu_ws_set_slti_lower_sites(const int32_t* a, int n) { load(kWsSltiLowerSites, a, n, true); }
void gpu_ws_set_negsub_sites(const int32_t* a, int n) { load(kWsNegsubSites, a, n, true); }
void gpu_ws_set_vxrange_sites(const int32_t* a, int n) { load(kWsVxrangeSites, a, n, true); }
void gpu_ws_set_depth_sites(const int32_t* a, int n) { load(kWsDepthSites, a, n, true); }
void gpu_ws_set_plane_nx_sites(const int32_t* a, int n) { load(kWsPlaneNxSites, a, n, true); }
void gpu_ws_set_xclip_load_sites(const int32_t* a, int n) { load(kWsXclipLoadSites, a, n, true); }

void gpu_ws_set_branch_sites(const int32_t* bltz, int n_bltz, const int32_t* bgez, int n_bgez, const int32_t* keep,
                             int n_keep) {
  load(kWsBltzSites, bltz, n_bltz, true);
  load(kWsBgezSites, bgez, n_bgez, true);
  load(kWsBranchKeepSites, keep, n_keep, true);
}

uint32_t gpu_ws_set_clip_edge_sites(const int32_t* addresses, int count, uint32_t width) {
  load(kWsClipEdgeXLoadSites, addresses, count, true);
  // Zero selects 320 and larger widths stop at 1024; the caller gets back the width really in use.
  sites.clip_edge_width = width == 0 ? 320 : std::min<uint32_t>(width, 1024);
  return sites.clip_edge_width;
}

void gpu_ws_set_signed_x_bounds(const uint32_t* addresses, const uint32_t* expected, int count) {
  // Each address is paired with the instruction word expected there, so both arrays are needed; if
  // either is null the table becomes empty.
  sites.signed_bound_count = addresses && expected ? std::clamp(count, 0, kSignedBoundCap) : 0;
  for (int i = 0; i < sites.signed_bound_count; ++i) {
    sites.signed_bound_address[i] = addresses[i] & kSegmentMask;
    sites.signed_bound_word[i] = expected[i];
  }
  sites_changed();
}

// A null or empty list leaves the current one in place. No rebuild follows, since these are
// compare constants and the filter holds addresses.
void gpu_ws_set_screen_imms(const uint32_t* widths, int n_widths, const uint32_t* heights, int n_heights) {
  if (widths && n_widths > 0) {
    sites.screen_w_count = std::min(n_widths, kScreenImmCap);
    std::copy_n(widths, sites.screen_w_count, sites.screen_w);
  }
  if (heights && n_heights > 0) {
    sites.screen_h_count = std::min(n_heights, kScreenImmCap);
    std::copy_n(heights, sites.screen_h_count, sites.screen_h);
  }
}

void gpu_ws_set_auto_sites(int auto_screen_x, int auto_backdrop) {
  sites.auto_screen_x = auto_screen_x != 0;
  sites.auto_backdrop = auto_backdrop != 0;
  sites_changed();
}

void gpu_ws_set_backdrop_x_sites(const uint32_t* addresses, int count) {
  sites.backdrop_x_count = addresses ? std::clamp(count, 0, kBackdropSiteCap) : 0;
  // Kept in the given order, because the lookup is a linear search.
  for (int i = 0; i < sites.backdrop_x_count; ++i) sites.backdrop_x[i] = addresses[i] & kSegmentMask;
  sites_changed();
}

bool gpu_ws_is_bias_site(uint32_t address) { return listed(kWsBiasSites, address); }
bool gpu_ws_is_bias_lower_site(uint32_t address) { return listed(kWsBiasLowerSites, address); }
bool gpu_ws_is_slti_site(uint32_t address) { return listed(kWsSltiSites, address); }
bool gpu_ws_is_slti_lower_site(uint32_t address) { return listed(kWsSltiLowerSites, address); }
bool gpu_ws_is_range_site(uint32_t address) { return listed(kWsRangeSites, address); }
bool gpu_ws_is_vxrange_site(uint32_t address) { return listed(kWsVxrangeSites, address); }
bool gpu_ws_is_depth_site(uint32_t address) { return listed(kWsDepthSites, address); }
bool gpu_ws_is_negsub_site(uint32_t address) { return listed(kWsNegsubSites, address); }
bool gpu_ws_is_bltz_site(uint32_t address) { return listed(kWsBltzSites, address); }
bool gpu_ws_is_bgez_site(uint32_t address) { return listed(kWsBgezSites, address); }
bool gpu_ws_is_branch_keep_site(uint32_t address) { return listed(kWsBranchKeepSites, address); }
bool gpu_ws_is_plane_nx_site(uint32_t address) { return listed(kWsPlaneNxSites, address); }
bool gpu_ws_is_xclip_load_site(uint32_t address) { return listed(kWsXclipLoadSites, address); }
bool gpu_ws_is_clip_edge_x_load_site(uint32_t address) { return listed(kWsClipEdgeXLoadSites, address); }

void gpu_ws_sites_changed() { sites_changed(); }

bool gpu_ws_any_sites() {
  return sites.loaded_families > 0 || gpu_ws_any_cull_sites() || sites.signed_bound_count > 0 || sites.backdrop_x_count > 0 ||
         sites.auto_screen_x || sites.auto_backdrop || gpu_local_viewport_width_site_count() > 0;
}

// The instruction word must match too, so other code loaded at the same address is left alone.
bool gpu_ws_is_signed_x_bound_site(uint32_t address, uint32_t instruction) {
  for (int i = 0; i < sites.signed_bound_count; ++i)
    if (sites.signed_bound_address[i] == (address & kSegmentMask) && sites.signed_bound_word[i] == instruction)
      return true;
  return false;
}

bool gpu_ws_is_screen_w_imm(uint32_t value) { return in(sites.screen_w, sites.screen_w_count, value); }

namespace {

// The range covers exactly the opcodes 0x0A (SLTI) and 0x0B (SLTIU) with any registers and
// immediate.
bool is_slti_or_sltiu(uint32_t word) { return word >= 0x28000000u && word <= 0x2FFFFFFFu; }
bool compares_screen_width(uint32_t word) { return is_slti_or_sltiu(word) && gpu_ws_is_screen_w_imm(word & 0xFFFF); }

}  // namespace

// The two compares may come in either order. A value in both lists counts as a width only.
bool gpu_ws_code_has_screen_test(const uint32_t* words, int n) {
  bool width = false, height = false;
  for (int i = 0; i < n && !(width && height); ++i) {
    if (!is_slti_or_sltiu(words[i])) continue;
    const uint32_t imm = words[i] & 0xFFFF;
    if (gpu_ws_is_screen_w_imm(imm)) width = true;
    else if (in(sites.screen_h, sites.screen_h_count, imm)) height = true;
  }
  return width && height;
}

bool gpu_ws_code_has_edge_test(const uint32_t* words, int n, int i) {
  // Opcode 1 with a zero rt field is BLTZ; the source register and the branch offset are ignored.
  if (i < 0 || i >= n || (words[i] & 0xFC1F0000u) != 0x04000000u) return false;
  // The short form has the width compare in the word after the branch, its delay slot.
  if (i + 1 < n && compares_screen_width(words[i + 1])) return true;
  if (i == 0) return false;
  const uint32_t add = words[i - 1];
  const uint32_t bltz_rs = (words[i] >> 21) & 31;
  // The long form needs an ADDU just before, whose result is the register that BLTZ tests.
  if (add >> 26 != 0 || (add & 0x3F) != 0x21 || ((add >> 11) & 31) != bltz_rs) return false;
  // Next, within four words, comes a SUBU of the same two operands, and within two words of it the
  // width compare. For a centre x and half width w this is the pair x + w < 0 and x - w < 320.
  for (int k = i + 1; k <= i + 4 && k < n; ++k) {
    const uint32_t sub = words[k];
    // The equal upper halves compare the opcode, rs and rt at once; the destination may differ.
    if (sub >> 26 != 0 || (sub & 0x3F) != 0x23 || (sub >> 16) != (add >> 16)) continue;
    for (int j = k + 1; j <= k + 2 && j < n; ++j)
      if (compares_screen_width(words[j])) return true;
  }
  return false;
}
bool gpu_ws_is_backdrop_x_site(uint32_t address) {
  return in(sites.backdrop_x, sites.backdrop_x_count, address & kSegmentMask);
}
bool gpu_ws_auto_sites_enabled() { return sites.auto_screen_x; }
bool gpu_ws_auto_backdrop_enabled() { return sites.auto_backdrop; }
uint32_t gpu_ws_clip_edge_width() { return sites.clip_edge_width; }

// The guard is added only to a real margin: margin 53 and guard 16 give 69, margin 0 gives 0.
int32_t gpu_ws_bias() {
  const int32_t m = margin();
  return m > 0 ? m + ws_settings.activation_guard_pixels : 0;
}

int32_t gpu_ws_slti_widened(int32_t rs, int32_t imm) { return rs < imm + std::max(margin(), 0); }

// The bound is the instruction's sign-extended low half, moved left: -16 with margin 53 becomes
// -69.
int32_t gpu_ws_slti_lower_widened(int32_t rs, uint32_t instruction) {
  return rs < int32_t(int16_t(instruction)) - std::max(margin(), 0);
}

// One unsigned compare tests both sides. With bound 320 and margin 53, X is shifted by 53 and
// compared with 426: -53 gives 0 and passes, 372 gives 425 and passes, while -54 wraps to a huge
// value and 373 gives 426, so both fail.
int32_t gpu_ws_range_test(uint32_t rs, int32_t imm) {
  const int32_t m = std::max(margin(), 0);
  return uint32_t(int32_t(int16_t(rs)) + m) < uint32_t(imm + 2 * m);
}

// The same test in halfword arithmetic: the sum is cut to 16 bits, so -54 with margin 53 becomes
// 0xFFFF and fails.
int32_t gpu_ws_vxrange_test(uint32_t rs, uint32_t instruction) {
  const int32_t m = std::max(margin(), 0);
  return ((rs + uint32_t(m)) & 0xFFFF) < uint32_t(int32_t(int16_t(instruction)) + 2 * m);
}

// Scales by the aspect relative to 4:3: at 16:9 a bound of 300 becomes 400. The 64-bit product
// keeps large bounds from overflowing.
int32_t gpu_ws_scale_depth_bound(int32_t imm) {
  if (margin() <= 0 || ws_settings.aspect_den <= 0) return imm;
  return round_div_away(int64_t(imm) * ws_settings.aspect_num * 3, 4 * int64_t(ws_settings.aspect_den));
}

int32_t gpu_ws_bltz_widened(int32_t rs) { return rs < -std::max(margin(), 0); }
int32_t gpu_ws_bgez_widened(int32_t rs) { return rs >= -std::max(margin(), 0); }

int32_t gpu_ws_widen_signed_bound(int32_t imm) {
  const int32_t m = std::max(margin(), 0);
  // Moves the bound away from the centre; 0 belongs to neither side and stays.
  return imm < 0 ? imm - m : imm > 0 ? imm + m : 0;
}

// Scales about zero by the widened width over 320. With margin 53, 160 in the upper halfword
// becomes 213; that product no longer fits 32 bits, hence the 64-bit step.
int32_t gpu_ws_widen_signed_x(int32_t lui_value) {
  const int32_t m = margin();
  return m > 0 ? int32_t(int64_t(lui_value) * (320 + 2 * m) / 320) : lui_value;
}

// With a margin the loaded word becomes the largest signed value, which no signed X can exceed.
uint32_t gpu_ws_xclip_load_value(uint32_t word) { return margin() > 0 ? 0x7FFFFFFFu : word; }

// Only a word that is exactly an edge moves: with width 320 and margin 53, 0 becomes -53 and 320
// becomes 373. Any other word passes through.
uint32_t gpu_ws_widen_clip_edge_x(uint32_t word, uint32_t width) {
  const int32_t m = margin();
  if (m <= 0) return word;
  if (word == 0) return uint32_t(-m);
  return word == width ? width + uint32_t(m) : word;
}

// The inverse of the depth scale: at 16:9, 4096 becomes 3072.
int32_t gpu_ws_squash_plane_nx(int32_t word) {
  if (margin() <= 0) return word;
  const int64_t num = 4 * int64_t(ws_settings.aspect_den), den = 3 * int64_t(ws_settings.aspect_num);
  return den > 0 ? round_div_away(int64_t(word) * num, den) : word;
}

int32_t gpu_ws_remap_x(int32_t x) {
  const int32_t w = gpu_display_base_width(), c = w / 2, r = x - c;
  // Asked once and reused, because a decision can run the game's hooks.
  const bool two_d = ws_decide_frame_is_2d();
  if (ws_settings.mode != kWsNativeWide || two_d) {
    if (ws_settings.proj_num == ws_settings.proj_den || two_d) return x;
    // Projection mode pulls X towards the centre: at 4/3 and base width 320, X 320 lies 160 from
    // the centre, which becomes 120, so the result is 280.
    return c + round_div_away(int64_t(r) * ws_settings.proj_den, ws_settings.proj_num);
  }
  const int64_t e = 2 * int64_t(gpu_ws_nw_extension());
  // Native wide mode spreads X instead: with an extension of 53, the same 160 becomes 213 and X
  // 320 lands at 373.
  return c + round_div_away((w + e) * r, w);
}

uint32_t gpu_ws_widen_packed_x(int32_t x) { return uint32_t(gpu_ws_widen_signed_bound(int16_t(x))) << 16; }

// The margin is shifted up to match the packed X, in 64 bits so that the shift cannot overflow. An
// X exactly on the widened edge is not below it.
int gpu_ws_packed_x_below_edge(int32_t word) { return word < -(int64_t(std::max(margin(), 0)) << 16); }

uint32_t gpu_ws_select_flag(uint32_t plain_result, int flag) { return margin() > 0 ? flag != 0 : plain_result; }
// With a margin only the bits in `mask` count; without one any set bit does.
int gpu_ws_mask_flag(int a, int mask) { return margin() > 0 ? (a & mask) != 0 : a != 0; }

int32_t gpu_ws_widen_by(int32_t a, int32_t half_extent) {
  const int32_t m = margin();
  // Also keeps a zero extent out of the division below.
  if (half_extent <= 0 || m <= 0) return a;
  // With half extent 160 and margin 53, 100 becomes 133; the fraction is dropped, and results
  // beyond 32 bits are clamped, not wrapped.
  const int64_t widened = int64_t(a) * (half_extent + m) / half_extent;
  return int32_t(std::clamp<int64_t>(widened, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

void gpu_ws_widen_limit_stats(WsWidenLimitStats* out) {
  *out = {sites.limit_calls, sites.limit_inactive, sites.limit_max_in, sites.limit_max_out};
}

// The call count includes calls without a margin, but the two maxima cover only angles that were
// really widened.
uint32_t gpu_ws_widen_limit(uint32_t angle) {
  ++sites.limit_calls;
  const int32_t m = margin();
  if (m <= 0) {
    ++sites.limit_inactive;
    return angle;
  }
  const uint32_t widened = uint32_t(gpu_ws_widen_angle(int32_t(angle), m));
  sites.limit_max_in = std::max(sites.limit_max_in, angle);
  sites.limit_max_out = std::max(sites.limit_max_out, widened);
  return widened;
}
