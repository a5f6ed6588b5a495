// Cull site tables and their replacement results.
#include "gpu/widescreen/ws_cull.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "core/core.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_sites.h"
#include "gpu/widescreen/ws_state.h"
#include "platform/print.h"

namespace {

// Listed instructions get a replacement outcome, so that objects in the side margins survive the
// game's own culling. Five tables of one shape serve the simple families, while the aspect cone
// keeps its own sites, per-object memory and counters. The setters fill the tables and report the
// change through gpu_ws_sites_changed; the test functions then look up the running instruction and
// return either the plain outcome or the widened one. Addresses lose their segment bits both when
// stored and when looked up, so 0x80012340 and 0x00012340 name the same site.
constexpr uint32_t kSegmentMask = 0x1FFFFFFF;

struct CullSite {
  uint32_t address, expected;
  uint32_t a, b;  // per family: mask; result; operand and half extent; exact flag
};

struct CullTable {
  CullSite sites[kWsCullCap];
  int count = 0;

  // Replaces the whole table. Without addresses or expected words it becomes empty, a count beyond
  // the capacity is cut, and a missing a or b array reads as zeros.
  void load(const uint32_t* addresses, const uint32_t* expected, const uint32_t* a, const uint32_t* b, int n) {
    count = addresses && expected ? std::clamp(n, 0, kWsCullCap) : 0;
    for (int i = 0; i < count; ++i)
      sites[i] = {addresses[i] & kSegmentMask, expected[i], a ? a[i] : 0, b ? b[i] : 0};
  }

  // Both address and word must match, so other code loaded at a listed address is left alone. The
  // first match wins.
  CullSite* find(uint32_t address, uint32_t word) {
    address &= kSegmentMask;
    for (int i = 0; i < count; ++i)
      if (sites[i].address == address && sites[i].expected == word) return &sites[i];
    return nullptr;
  }
};

CullTable masked_reject, keep, scale, angle, nclip;
// Runs on when new sites are set; nothing here resets it.
uint64_t nclip_rescues = 0;

// Keyed by site and object; object 0 marks a free slot. seen tells whether the last evaluation
// kept the object.
struct ConeEntry {
  uint32_t site, object, frame;
  bool seen;
};

constexpr int kConeEntries = 512;
constexpr int kConeProbes = 8;
// An object not evaluated for this many frames is forgotten.
constexpr uint32_t kConeForgetFrames = 120;

// The objects each site kept, so that they stay kept a little further out.
struct WsConeHysteresis {
  ConeEntry entries[kConeEntries];
  bool used = false;
  WsConeCounters counters{};
  uint32_t queue_max[3] = {};
};

struct Cone {
  WsAspectConeSite sites[kWsCullCap];
  int count = 0;
  WsAspectConeConfig config{};
  WsConeHysteresis hysteresis;
};
Cone cone;

// Reads the aligned word and shifts the half down: an address ending in 2 takes the upper 16 bits.
// Unreadable memory gives 0.
uint32_t peek_half(uint32_t address) {
  uint32_t word = 0;
  if (!psx_mem_peek32(address & ~3u, &word)) return 0;
  return (word >> ((address & 2) * 8)) & 0xFFFF;
}

uint32_t peek_byte(uint32_t address) {
  uint32_t word = 0;
  if (!psx_mem_peek32(address & ~3u, &word)) return 0;
  return (word >> ((address & 3) * 8)) & 0xFF;
}

void count(WsAspectConeSite& site, uint64_t WsConeCounters::*counter) {
  ++(site.counters.*counter);
  ++(cone.hysteresis.counters.*counter);
}

// Looks through 8 slots from the hashed home slot, wrapping at the table's end. The search runs
// through all of them before making a new entry, because a free slot may come before the match. A
// new entry takes the first free or long unused slot, else the oldest, whose object then loses its
// hysteresis.
ConeEntry& cone_entry(uint32_t site, uint32_t object, uint32_t frame) {
  const uint32_t home = ((object / 4) * 433 ^ (site / 4) * 119) & (kConeEntries - 1);
  ConeEntry* free_slot = nullptr;
  ConeEntry* oldest = nullptr;
  for (int k = 0; k < kConeProbes; ++k) {
    ConeEntry& e = cone.hysteresis.entries[(home + uint32_t(k)) & (kConeEntries - 1)];
    if (e.object != 0 && e.site == site && e.object == object) {
      e.frame = frame;
      return e;
    }
    if (!free_slot && (e.object == 0 || frame - e.frame > kConeForgetFrames)) free_slot = &e;
    // The signed difference orders frames correctly across a counter wrap.
    if (!oldest || int32_t(e.frame - oldest->frame) < 0) oldest = &e;
  }
  ConeEntry& e = free_slot ? *free_slot : *oldest;
  e = {site, object, frame, false};
  return e;
}

// A widened-only object whose render queue is (nearly) full is culled.
bool queue_full(uint32_t object) {
  // Without an object there is no type to choose a queue by, so it counts as full.
  if (object == 0) return true;
  const WsAspectConeConfig& c = cone.config;
  const uint32_t type = peek_byte(object + c.object_type_offset);
  // The type masks have 32 bits; larger types belong to no queue and are not held back.
  if (type > 31) return false;
  for (int q = 0; q < 3; ++q) {
    // The first queue whose mask holds the type decides alone, and one without a capacity or count
    // address never counts as full.
    if (!(c.queue_type_masks[q] >> type & 1)) continue;
    if (c.queue_capacities[q] == 0 || c.queue_count_addrs[q] == 0) return false;
    // Capacity 64 with reserve 4 counts as full from 60 entries on. A reserve above the capacity
    // gives limit 0, which is always full.
    const int64_t limit = std::max<int64_t>(int64_t(c.queue_capacities[q]) - c.queue_reserve, 0);
    return peek_half(c.queue_count_addrs[q]) >= limit;
  }
  return false;
}

// The first cone site at the address.
WsAspectConeSite* find_cone_site(uint32_t address) {
  address &= kSegmentMask;
  for (int i = 0; i < cone.count; ++i)
    if (cone.sites[i].address == address) return &cone.sites[i];
  return nullptr;
}

int32_t margin() { return int32_t(gpu_ws_margin()); }
bool switched_off() { return ws_settings.mod_disabled && !ws_settings.pass_override; }

void nclip_table_error(const char* what) {
  platform_print_stderr("varnlode: invalid NCLIP site %s\n", what);
  std::abort();
}

// The MIPS branches on the sign of one register: BLTZ and BGEZ (opcode 1, rt 0 or 1), BLEZ and
// BGTZ (6 and 7). gpu_ws_nclip_branch can only decide these four, so the linking forms are
// refused.
bool nclip_branch_word(uint32_t word) {
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  return (op == 0x01 && rt <= 1) || ((op == 0x06 || op == 0x07) && rt == 0);
}

}  // namespace

void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks,
                                    int count) {
  if (count > kWsCullCap) {
    platform_print_stderr("varnlode: invalid masked reject site count %d\n", count);
    std::abort();
  }
  masked_reject.load(addresses, expected, masks, nullptr, count);
  gpu_ws_sites_changed();
}

bool gpu_ws_masked_reject(uint32_t address, uint32_t word, uint32_t rs, bool taken) {
  const CullSite* site = masked_reject.find(address, word);
  if (!site) return taken;
  // Without widening, a listed site is a plain test against zero.
  if (switched_off() || margin() <= 0) return rs != 0;
  // Widened, only the masked bits still reject: with mask 1, rs = 4 rejected before and now
  // passes. A site loaded without masks never rejects here.
  return (rs & site->a) != 0;
}

void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results,
                                int count) {
  keep.load(addresses, expected, results, nullptr, count);
  // The results become 0 or 1, as they stand in for the outcome of a comparison.
  for (int i = 0; i < keep.count; ++i) keep.sites[i].a = keep.sites[i].a != 0;
  gpu_ws_sites_changed();
}

// True means the site is listed and out holds the result, even at margin 0, where that is the
// plain one.
bool gpu_ws_cull_keep(uint32_t address, uint32_t word, uint32_t plain, uint32_t* out) {
  const CullSite* site = keep.find(address, word);
  if (!site) return false;
  if (out) *out = margin() > 0 ? site->a : plain;
  return true;
}

void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands,
                                 const uint32_t* half_extents, int count) {
  scale.load(addresses, expected, operands, half_extents, count);
  gpu_ws_sites_changed();
}

bool gpu_ws_cull_scale(uint32_t address, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out) {
  const CullSite* site = scale.find(address, word);
  if (!site) return false;
  // Binds to the local copy of rs or rt, so the comparison below sees the widened operand while
  // the guest register keeps its value.
  uint32_t& operand = site->a == 0 ? rs : rt;
  operand = uint32_t(gpu_ws_widen_by(int32_t(operand), int32_t(site->b)));
  *out = (word & 0x3F) == 0x2A ? int32_t(rs) < int32_t(rt) : rs < rt;
  return true;
}

void gpu_ws_set_cull_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
  angle.load(addresses, expected, nullptr, nullptr, count);
  gpu_ws_sites_changed();
}

// The limit is the instruction's own 16-bit immediate, sign-extended before widening: 0xFF00 goes
// in as -256.
bool gpu_ws_cull_angle(uint32_t address, uint32_t word, uint32_t* out) {
  if (!angle.find(address, word)) return false;
  *out = gpu_ws_widen_limit(uint32_t(int32_t(int16_t(word & 0xFFFF))));
  return true;
}

void gpu_ws_set_nclip_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
  if (count > kWsCullCap) nclip_table_error("count");
  // The words are checked before the load, so a bad table aborts before any site is replaced.
  for (int i = 0; expected && i < count; ++i)
    if (!nclip_branch_word(expected[i])) nclip_table_error("branch");
  nclip.load(addresses, expected, nullptr, nullptr, count);
  gpu_ws_sites_changed();
}

// Call after gpu_ws_set_nclip_sites, which clears the marks. An unlisted site aborts.
void gpu_ws_mark_nclip_exact(uint32_t address, uint32_t word) {
  CullSite* site = nclip.find(address, word);
  if (!site) nclip_table_error("mark");
  site->a = 1;
}

bool gpu_ws_nclip_branch(uint32_t address, uint32_t word, uint32_t rs, bool taken) {
  if (switched_off() || margin() <= 0 || !ws_nclip_widening()) return taken;
  const CullSite* site = nclip.find(address, word);
  if (!site) return taken;
  int32_t sign = 0;
  // The register value is the key for finding the precise sign; without a match the game's own
  // decision stands.
  const int found = site->a ? gte_nclip_precise_sign_prev(int32_t(rs), &sign) : gte_nclip_precise_sign(int32_t(rs), &sign);
  if (!found) return taken;
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  // Repeats the branch's condition on the precise sign. A BLEZ with rs = 0 is taken, but with
  // precise sign 1 it is not, and that change counts as a rescue.
  const bool precise = op == 0x07 ? sign > 0 : op == 0x06 ? sign <= 0 : rt == 1 ? sign >= 0 : sign < 0;
  nclip_rescues += precise != taken;
  return precise;
}

uint64_t gpu_ws_nclip_rescue_count() { return nclip_rescues; }

void gpu_ws_set_aspect_cone(const WsAspectConeSites& sites, const WsAspectConeConfig& config) {
  // Also forgets the hysteresis entries, counters and queue maxima.
  cone = Cone{};
  cone.count = sites.addresses ? std::clamp(sites.count, 0, kWsCullCap) : 0;
  for (int i = 0; i < cone.count; ++i) {
    WsAspectConeSite& c = cone.sites[i];
    c = {};
    c.address = sites.addresses[i] & kSegmentMask;
    c.expected = sites.expected ? sites.expected[i] : 0;
    c.cosine_threshold = sites.thresholds ? sites.thresholds[i] : 0;
    c.object_reg = sites.object_reg ? sites.object_reg[i] & 31 : 0;
    c.x_reg = sites.x_reg ? sites.x_reg[i] & 31 : 0;
    c.z_reg = sites.z_reg ? sites.z_reg[i] & 31 : 0;
    c.y_reg = sites.y_reg ? sites.y_reg[i] & 31 : 0;
    // Missing register arrays select register 0, but a missing guard array turns the queue guard
    // on.
    c.queue_guard = sites.queue_guard ? sites.queue_guard[i] != 0 : 1;
  }
  cone.config = config;
  gpu_ws_sites_changed();
}

bool gpu_ws_aspect_cone_test(const uint32_t* gpr, uint32_t address, uint32_t word, uint32_t plain, uint32_t* out) {
  address &= kSegmentMask;
  for (int i = 0; i < cone.count; ++i) {
    const WsAspectConeSite& c = cone.sites[i];
    // A word of 0 matches by address alone.
    if (c.address != address || (word != 0 && c.expected != word)) continue;
    *out = gpu_ws_aspect_cone_eval(address, plain, gpr[c.object_reg], int16_t(gpr[c.x_reg]), int16_t(gpr[c.z_reg]),
                                   int16_t(gpr[c.y_reg]));
    return true;
  }
  return false;
}

// Returns 0 to keep the object and 1 to cull it. A keep by the game is never overruled; its cull
// is tested against ever wider cones. With margin 53, guard 8 and hysteresis 16, an object is kept
// up to 45 pixels out without a queue check, up to 53 if its queue has room, and up to 69 only if
// it was kept last time.
uint32_t gpu_ws_aspect_cone_eval(uint32_t address, uint32_t plain, uint32_t object, int32_t x, int32_t z, int32_t y) {
  WsAspectConeSite* site = find_cone_site(address);
  if (!site) return plain;
  WsConeHysteresis& h = cone.hysteresis;
  count(*site, &WsConeCounters::calls);
  const int32_t m = margin();
  if (m <= 0) {
    count(*site, &WsConeCounters::identity_43);
    // Wiped once when widening ends, so that old seen flags do not keep objects when it returns.
    if (h.used) std::fill(std::begin(h.entries), std::end(h.entries), ConeEntry{});
    h.used = false;
    return plain;
  }
  h.used = true;
  const WsAspectConeConfig& cfg = cone.config;
  for (int q = 0; q < 3; ++q)
    if (cfg.queue_count_addrs[q]) h.queue_max[q] = std::max(h.queue_max[q], peek_half(cfg.queue_count_addrs[q]));
  // Fetched before the plain result is looked at, so that the game's own keeps also start the
  // hysteresis.
  ConeEntry& entry = cone_entry(site->address, object, ws_frame());
  if (plain == 0) {
    entry.seen = true;
    count(*site, &WsConeCounters::vanilla_keep);
    return 0;
  }
  // The forward vector lies in memory as signed halfwords in the order x, z, y.
  const double fx = int16_t(peek_half(cfg.forward_addr)), fz = int16_t(peek_half(cfg.forward_addr + 2)),
               fy = int16_t(peek_half(cfg.forward_addr + 4));
  const auto inside = [&](int32_t guard) {
    return gpu_ws_cone_visible(x, z, y, fx, fz, fy, site->cosine_threshold, guard) != 0;
  };
  if (inside(std::max(m - ws_settings.guard_pixels, 0))) {
    entry.seen = true;
    count(*site, &WsConeCounters::visible_keep);
    return 0;
  }
  const bool widened = inside(m);
  if (widened || (entry.seen && inside(m + int32_t(cfg.hysteresis_pixels)))) {
    if (site->queue_guard && queue_full(object)) {
      // Once refused, the object has to come back inside the margin itself to be kept again.
      entry.seen = false;
      count(*site, &WsConeCounters::queue_reject);
      return 1;
    }
    entry.seen = true;
    count(*site, widened ? &WsConeCounters::guard_keep : &WsConeCounters::hysteresis_keep);
    return 0;
  }
  entry.seen = false;
  count(*site, &WsConeCounters::outside_reject);
  return 1;
}

void gpu_ws_aspect_cone_counters(WsConeCounters* out) { *out = cone.hysteresis.counters; }
void gpu_ws_aspect_cone_queue_max(uint32_t out[3]) { std::copy_n(cone.hysteresis.queue_max, 3, out); }

bool gpu_ws_aspect_cone_site_info(uint32_t address, WsAspectConeSiteInfo* out) {
  const WsAspectConeSite* site = find_cone_site(address);
  if (!site) return false;
  out->address = address | 0x80000000u;
  out->counters = site->counters;
  return true;
}

bool gpu_ws_any_cull_sites() {
  return masked_reject.count || keep.count || scale.count || angle.count || nclip.count || cone.count;
}

// Passes the stored addresses, which carry no segment bits.
void gpu_ws_mark_cull_sites(void (*mark)(uint32_t address)) {
  for (const CullTable* t : {&masked_reject, &keep, &scale, &angle, &nclip})
    for (int i = 0; i < t->count; ++i) mark(t->sites[i].address);
  for (int i = 0; i < cone.count; ++i) mark(cone.sites[i].address);
}
