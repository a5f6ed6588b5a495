// The clamp table, sorted by address and searched by the interpreter.
#include "core/exec/drawdist.h"

#include <algorithm>
#include <cstdlib>

#include "core/exec/exec.h"
#include "platform/print.h"

namespace {

// Keeps a fixed table of clamp sites in address order, so that a lookup is a binary search. The
// table and the on/off switch may be set in either order, since both setters recompute one derived
// flag, published in gpu_drawdist_active and mirrored into the interpreter's before-work word.
DrawDistanceClampSite sites[kDrawDistanceMaxSites];
int32_t site_count = 0;
int32_t configured = 0;

void update_active() {
  gpu_drawdist_active = configured && site_count > 0;
  psx_interp_set_before_work(kBeforeDrawDistance, gpu_drawdist_active != 0);
}

}  // namespace

int32_t gpu_drawdist_active = 0;

int gpu_drawdist_compare(const void* a, const void* b) {
  uint32_t x = static_cast<const DrawDistanceClampSite*>(a)->address;
  uint32_t y = static_cast<const DrawDistanceClampSite*>(b)->address;
  return x < y ? -1 : x > y ? 1 : 0;
}

int32_t gpu_drawdist_set_sites(const DrawDistanceClampSite* entries, int32_t count) {
  if (!entries || count <= 0) count = 0;
  if (count > kDrawDistanceMaxSites) {
    platform_print_stderr("varnlode: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                          kDrawDistanceMaxSites);
    count = kDrawDistanceMaxSites;
  }
  for (int32_t i = 0; i < count; ++i) {
    sites[i] = entries[i];
    // Folds the segment aliases into one physical address: 0x80012340 and 0xA0012340 both become
    // 0x00012340. This must precede the sort, because the search masks its address the same way.
    sites[i].address &= 0x1FFFFFFF;
  }
  site_count = count;
  // A stable sort keeps entries with one address in the order given.
  std::stable_sort(sites, sites + count,
                   [](const DrawDistanceClampSite& a, const DrawDistanceClampSite& b) {
                     return gpu_drawdist_compare(&a, &b) < 0;
                   });
  update_active();
  return count;
}

void gpu_drawdist_set_enabled(int32_t flag) {
  configured = flag != 0;
  update_active();
}

int32_t gpu_drawdist_enabled() { return configured; }
int32_t gpu_drawdist_site_count() { return site_count; }

const DrawDistanceClampSite* gpu_drawdist_find_site(uint32_t address, uint32_t word) {
  const uint32_t phys = address & 0x1FFFFFFF;
  const DrawDistanceClampSite* end = sites + site_count;
  const DrawDistanceClampSite* it =
      std::lower_bound(static_cast<const DrawDistanceClampSite*>(sites), end, phys, [](const DrawDistanceClampSite& s, uint32_t a) { return s.address < a; });
  // The end test comes first, as end must not be read. The word must match too, so a site does not
  // apply once other code occupies its address.
  if (it == end || it->address != phys || it->expected_word != word) return nullptr;
  return it;
}
