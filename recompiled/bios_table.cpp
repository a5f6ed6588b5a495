// Key normalisation and search over a BIOS module's table.
#include <cstdint>
#include <vector>

#include "core/mem/mem.h"
#include "recompiled/bios_table_key.h"
#include "recompiled/recompiled.h"

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kRomSpanMask = 0x1FF80000;
constexpr uint32_t kKseg0 = 0x80000000;
constexpr uint32_t kKseg1 = 0xA0000000;

bool in_window(uint32_t value, uint32_t lo, uint32_t bytes) { return value - lo < bytes; }

// Where `key` sits in the table: the first entry whose key is not below it.
uint64_t lower_bound(const BiosModuleTables& module, uint32_t key) {
  uint64_t lo = 0;
  uint64_t hi = module.entry_count;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (module.entries[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Where every word-aligned key would sit in one module's table, built once per
// table: a page of 64 KB that holds no key answers with one place, a page that
// holds keys with one place per word. A table asked may be any table, so an
// answer is proved against the table itself (an equal key, or neighbours on
// either side); a table whose keys changed under the same address is indexed
// again.
constexpr uint32_t kPageShift = 16;
constexpr uint32_t kWordsPerPage = 1u << (kPageShift - 2);
constexpr uint32_t kIndexedPages = (kPhysicalMask >> kPageShift) + 1;
// Keys spread over more pages than this are searched in the pages past it.
constexpr uint32_t kMaxWordPages = 16;
constexpr uint32_t kSearchedPage = 0xFFFFFFFF;

struct IndexPage {
  uint32_t place;  // for a page without keys: the place of all of its keys
  uint32_t words;  // 1 + the first of its word places, 0 for a page without keys,
                   // kSearchedPage for one searched instead
};

struct PlaceIndex {
  const BiosTableEntry* entries = nullptr;
  uint64_t count = 0;
  std::vector<IndexPage> pages;
  std::vector<uint32_t> word_places;

  void build(const BiosModuleTables& module) {
    entries = module.entries;
    count = module.entry_count;
    word_places.clear();
    // Places are stored in 32 bits; a larger table is searched throughout.
    const bool searched = count > UINT32_MAX;
    pages.assign(kIndexedPages, {0, searched ? kSearchedPage : 0});
    if (searched) return;
    uint64_t place = 0;
    for (uint32_t page = 0; page < kIndexedPages; ++page) {
      const uint32_t base = page << kPageShift;
      while (place < count && entries[place].key < base) ++place;
      pages[page].place = uint32_t(place);
      const bool holds_keys = place < count && entries[place].key >> kPageShift == page;
      if (!holds_keys) continue;
      if (word_places.size() >= kMaxWordPages * kWordsPerPage) {
        pages[page].words = kSearchedPage;
        continue;
      }
      pages[page].words = uint32_t(word_places.size()) + 1;
      uint64_t word_place = place;
      for (uint32_t word = 0; word < kWordsPerPage; ++word) {
        while (word_place < count && entries[word_place].key < base + word * 4) ++word_place;
        word_places.push_back(uint32_t(word_place));
      }
    }
  }

  bool built_for(const BiosModuleTables& module) const {
    return entries == module.entries && count == module.entry_count;
  }
  bool indexes(const BiosModuleTables& module) const { return built_for(module) && !pages.empty(); }
};

constexpr uint32_t kIndexedTables = 4;
thread_local PlaceIndex place_indices[kIndexedTables];
thread_local uint32_t next_rebuilt = 0;
// The index last answered from, always a built one; at first one that no
// table matches.
const PlaceIndex kNoIndex = {nullptr, UINT64_MAX, {}, {}};
thread_local const PlaceIndex* last_index = &kNoIndex;

PlaceIndex& index_for(const BiosModuleTables& module) {
  for (PlaceIndex& index : place_indices) {
    if (index.indexes(module)) return index;
  }
  PlaceIndex& index = place_indices[next_rebuilt++ % kIndexedTables];
  index.build(module);
  return index;
}

const BiosTableEntry* answer(const BiosModuleTables& module, uint32_t key, uint64_t place) {
  return place < module.entry_count && module.entries[place].key == key ? &module.entries[place] : nullptr;
}

// Another table than the last one asked, keys past the physical space or not
// word-aligned, pages with too many keys, and tables whose keys changed.
[[gnu::noinline]] const BiosTableEntry* find_slowly(const BiosModuleTables& module, uint32_t key, bool changed) {
  PlaceIndex& index = index_for(module);
  if (changed) index.build(module);
  last_index = &index;
  return answer(module, key, lower_bound(module, key));
}

}  // namespace

uint32_t rec_bios_table_key(const BiosModuleTables& module, uint32_t pc) { return bios_table_key_of(module, pc); }

const BiosTableEntry* rec_bios_table_find(const BiosModuleTables& module, uint32_t key) {
  const PlaceIndex* index = last_index;
  if ((key & (~kPhysicalMask | 3)) != 0 || !index->built_for(module)) [[unlikely]] {
    return find_slowly(module, key, false);
  }
  const IndexPage& page = index->pages[key >> kPageShift];
  uint64_t place = page.place;
  if (page.words != 0) {
    if (page.words == kSearchedPage) [[unlikely]] return find_slowly(module, key, false);
    place = index->word_places[page.words - 1 + ((key >> 2) & (kWordsPerPage - 1))];
  }
  const BiosTableEntry* entries = module.entries;
  if (place < module.entry_count) {
    if (entries[place].key == key) return &entries[place];
    if (entries[place].key < key) [[unlikely]] return find_slowly(module, key, true);
  }
  if (place > module.entry_count || (place > 0 && entries[place - 1].key >= key)) [[unlikely]] {
    return find_slowly(module, key, true);
  }
  return nullptr;
}

uint32_t rec_bios_canonical_address(const BiosModuleTables& module, uint32_t key) {
  if (key >= module.kernel_ram_lo && key < module.kernel_ram_hi) return key;
  if (in_window(key, module.shell_rom_phys, module.shell_ram_bytes)) {
    return key - module.shell_rom_phys + module.shell_ram_lo + kKseg0;
  }
  if ((key & kRomSpanMask) == kBiosRomBase) return key | kKseg1;
  return 0;
}
