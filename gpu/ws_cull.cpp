// Cull site tables and their replacement results.
#include "gpu/ws_cull.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "gpu/widescreen.h"
#include "gpu/ws_sites.h"
#include "gpu/ws_state.h"

namespace {

constexpr uint32_t kSegmentMask = 0x1FFFFFFF;

struct CullSite {
  uint32_t address, expected;
  uint32_t a, b;  // per family: mask; result; operand and half extent; exact flag
};

struct CullTable {
  CullSite sites[kWsCullCap];
  int count = 0;

  // Replaces the whole table. A null address or word list empties it, a null a or b list reads as
  // zeros, and entries past the cap are dropped.
  void load(const uint32_t* addresses, const uint32_t* expected, const uint32_t* a, const uint32_t* b, int n) {
    count = addresses && expected ? std::clamp(n, 0, kWsCullCap) : 0;
    for (int i = 0; i < count; ++i)
      sites[i] = {addresses[i] & kSegmentMask, expected[i], a ? a[i] : 0, b ? b[i] : 0};
  }

  // The word must match as well as the address, so other code loaded at the same place keeps its
  // plain result. With duplicates the first entry wins.
  CullSite* find(uint32_t address, uint32_t word) {
    address &= kSegmentMask;
    for (int i = 0; i < count; ++i)
      if (sites[i].address == address && sites[i].expected == word) return &sites[i];
    return nullptr;
  }
};

CullTable masked_reject, keep, scale, angle, nclip;
uint64_t nclip_rescues = 0;

int32_t margin() { return int32_t(gpu_ws_margin()); }
bool switched_off() { return ws_settings.mod_disabled && !ws_settings.pass_override; }

void nclip_table_error(const char* what) {
  std::fprintf(stderr, "varnlode: invalid NCLIP site %s\n", what);
  std::abort();
}

// Accepts the four compare-with-zero branches: BLTZ and BGEZ (op 1, rt 0 or 1), BLEZ (op 6) and
// BGTZ (op 7).
bool nclip_branch_word(uint32_t word) {
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  return (op == 0x01 && rt <= 1) || ((op == 0x06 || op == 0x07) && rt == 0);
}

}  // namespace

// Stops the program on too many sites, where load alone would silently cut the table short.
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks,
                                    int count) {
  if (count > kWsCullCap) {
    std::fprintf(stderr, "varnlode: invalid masked reject site count %d\n", count);
    std::abort();
  }
  masked_reject.load(addresses, expected, masks, nullptr, count);
  gpu_ws_sites_changed();
}

// Outside a site the plain outcome stands. At a site without widening, any set bit in rs takes the
// branch; with it, just the masked bits count: for mask 4, rs = 5 branches and rs = 1 does not.
bool gpu_ws_masked_reject(uint32_t address, uint32_t word, uint32_t rs, bool taken) {
  const CullSite* site = masked_reject.find(address, word);
  if (!site) return taken;
  if (switched_off() || margin() <= 0) return rs != 0;
  return (rs & site->a) != 0;
}

void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results,
                                int count) {
  keep.load(addresses, expected, results, nullptr, count);
  // The stored value is later handed out as a comparison result, so it is reduced to 0 or 1.
  for (int i = 0; i < keep.count; ++i) keep.sites[i].a = keep.sites[i].a != 0;
  gpu_ws_sites_changed();
}

// True means the site matched, even with no margin; out then holds the plain result.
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
  // Both registers are local copies, so the widened value affects this comparison and nothing
  // else. Function code 0x2A (SLT) compares signed, anything else unsigned.
  uint32_t& operand = site->a == 0 ? rs : rt;
  operand = uint32_t(gpu_ws_widen_by(int32_t(operand), int32_t(site->b)));
  *out = (word & 0x3F) == 0x2A ? int32_t(rs) < int32_t(rt) : rs < rt;
  return true;
}

void gpu_ws_set_cull_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
  angle.load(addresses, expected, nullptr, nullptr, count);
  gpu_ws_sites_changed();
}

// The limit comes from the instruction's own immediate, sign-extended: a low half of 0xFF80 is
// widened from -128.
bool gpu_ws_cull_angle(uint32_t address, uint32_t word, uint32_t* out) {
  if (!angle.find(address, word)) return false;
  *out = gpu_ws_widen_limit(uint32_t(int32_t(int16_t(word & 0xFFFF))));
  return true;
}

// Each word is checked before loading because gpu_ws_nclip_branch decodes the condition from it
// and expects one of the four forms.
void gpu_ws_set_nclip_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
  if (count > kWsCullCap) nclip_table_error("count");
  for (int i = 0; expected && i < count; ++i)
    if (!nclip_branch_word(expected[i])) nclip_table_error("branch");
  nclip.load(addresses, expected, nullptr, nullptr, count);
  gpu_ws_sites_changed();
}

// Must follow gpu_ws_set_nclip_sites, which clears the marks when it reloads the table. Marking an
// address and word not in the table aborts.
void gpu_ws_mark_nclip_exact(uint32_t address, uint32_t word) {
  CullSite* site = nclip.find(address, word);
  if (!site) nclip_table_error("mark");
  site->a = 1;
}

// Decides the branch again from a more precise sign of the value in rs. With widening off, no
// site, or no precise sign found, the plain outcome is kept.
bool gpu_ws_nclip_branch(uint32_t address, uint32_t word, uint32_t rs, bool taken) {
  if (switched_off() || margin() <= 0 || !ws_nclip_widening()) return taken;
  const CullSite* site = nclip.find(address, word);
  if (!site) return taken;
  int32_t sign = 0;
  // The exact mark chooses which of the two lookups supplies the sign.
  const int found = site->a ? gte_nclip_precise_sign_prev(int32_t(rs), &sign) : gte_nclip_precise_sign(int32_t(rs), &sign);
  if (!found) return taken;
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  // Repeats the branch's own test on the precise sign. For BGTZ with rs = 0 the plain outcome is
  // not taken; a sign of 1 takes it and adds one to the rescue count.
  const bool precise = op == 0x07 ? sign > 0 : op == 0x06 ? sign <= 0 : rt == 1 ? sign >= 0 : sign < 0;
  nclip_rescues += precise != taken;
  return precise;
}

uint64_t gpu_ws_nclip_rescue_count() { return nclip_rescues; }

bool gpu_ws_any_cull_sites() {
  return masked_reject.count || keep.count || scale.count || angle.count || nclip.count;
}

// Passes addresses masked to 29 bits; one held by two tables is reported twice.
void gpu_ws_mark_cull_sites(void (*mark)(uint32_t address)) {
  for (const CullTable* t : {&masked_reject, &keep, &scale, &angle, &nclip})
    for (int i = 0; i < t->count; ++i) mark(t->sites[i].address);
}
