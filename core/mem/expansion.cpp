// EXP1 and the extra region: bump allocation, word folding, save-state chunk,
// fingerprint, content hash and the render-pass page journal.
#include <cstdlib>
#include <cstring>

#include "core/mem/mem.h"
#include "core/state/state_record.h"

// Two lazily created stores back a bump allocator whose lengths serve as next free offset, as
// bound for folding guest addresses into the extra region, and as the amount saved and hashed.
// Nothing here shrinks a length. A saved chunk therefore loads only after allocations that reach
// the same two lengths. While a render pass is active, a page must go into the journal before its
// first overwrite, so that psx_mem_journal_restore can put the old bytes back.
ExpansionRegions psx_expansion;

namespace {

constexpr uint32_t kExp1Kseg0 = 0x9F000000;
constexpr uint32_t kExtraKseg0 = 0x80000000 + kExtraBase;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kJournalPages = kExp1Capacity / kPage + kExtraCapacity / kPage;
constexpr uint32_t kChunkTag = 1;

// The page pointer aims straight into a region's store, which stays put once allocated. The index
// numbers EXP1's pages first and the extra region's after them.
struct PageJournalEntry {
  uint8_t* page;
  uint32_t index;
  uint8_t bytes[kPage];
};

// A page's bit is set exactly while one of the first `count` entries holds its copy.
struct PageJournal {
  uint8_t bitmap[kJournalPages / 8];
  PageJournalEntry* entries;
  uint32_t count;
  uint32_t capacity;
};
PageJournal journal;

// Stores are created on the first allocation so an unused region costs nothing.
uint8_t* region_store(int region) {
  ExpansionRegions& x = psx_expansion;
  uint8_t*& store = region == 0 ? x.exp1 : x.extra;
  if (!store) store = static_cast<uint8_t*>(std::calloc(region == 0 ? kExp1Capacity : kExtraCapacity, 1));
  return store;
}

// Returns a guest address, or 0 on failure. The used length moves only on success, so a refused
// request leaves the region as it was.
uint32_t allocate(int region, uint32_t length, uint32_t alignment) {
  uint32_t capacity = region == 0 ? kExp1Capacity : kExtraCapacity;
  uint32_t& used = region == 0 ? psx_expansion.exp1_length : psx_expansion.extra_length;
  if (length == 0) return 0;
  if (alignment == 0) alignment = 1;
  if (alignment > kPage || (alignment & (alignment - 1))) return 0;
  // Rounds up to the power-of-two alignment: with 5 bytes used and alignment 8 the offset is 8,
  // and a length of 4 then leaves 12 used.
  uint32_t offset = (used + alignment - 1) & ~(alignment - 1);
  // Testing the offset first keeps the subtraction from wrapping, and comparing against the space
  // left avoids overflow in offset + length.
  if (offset > capacity || length > capacity - offset) return 0;
  uint8_t* store = region_store(region);
  if (!store) return 0;
  std::memset(store + offset, 0, length);
  used = offset + length;
  return region == 0 ? (kExp1Kseg0 | offset) : kExtraKseg0 + offset;
}

// Tests the whole aligned word: with 6 bytes allocated, offset 0 fits but offset 4 has only 2
// bytes left. An address below the base wraps to a huge offset and fails.
bool extra_word_fits(uint32_t address) {
  uint32_t len = psx_expansion.extra_length;
  if (len > kExtraCapacity) return false;
  uint32_t o = (address & 0xFFFFFC) - kExtraBase;
  return o <= len && len - o >= 4;
}

uint32_t ram_word(uint32_t address) { return (address & psx_memory_map.ram_mask) & 0x7FFFFC; }

// When realloc fails, the old block and capacity stay in place, so the pages already saved can
// still be restored.
bool journal_grow() {
  uint32_t capacity = journal.capacity ? journal.capacity * 2 : 64;
  void* grown = std::realloc(journal.entries, size_t(capacity) * sizeof(PageJournalEntry));
  if (!grown) return false;
  journal.entries = static_cast<PageJournalEntry*>(grown);
  journal.capacity = capacity;
  return true;
}

bool journaled(uint32_t index) { return journal.bitmap[index / 8] & (1u << (index % 8)); }

// Saves one page before its first store; false when the journal cannot grow.
bool journal_page(uint8_t* page, uint32_t index) {
  // A second copy would capture bytes already changed since the first, so the first one stands.
  if (journaled(index)) return true;
  if (journal.count == journal.capacity && !journal_grow()) return false;
  journal.bitmap[index / 8] |= uint8_t(1u << (index % 8));
  PageJournalEntry& e = journal.entries[journal.count++];
  e.page = page;
  e.index = index;
  std::memcpy(e.bytes, page, kPage);
  return true;
}

// The save-state chunk: a header naming the layout, then both regions' bytes.
struct Chunk {
  uint32_t tag;
  uint32_t extra_base;
  uint32_t exp1_length;
  uint32_t extra_length;
  const uint8_t* exp1;
  const uint8_t* extra;
};

// Size, save and read all walk this one list, so they agree on the layout. The lengths come before
// the blocks because the blocks are sized by them.
constexpr auto kChunkFields = [](auto& c, auto& v) {
  return v(c.tag) && v(c.extra_base) && v(c.exp1_length) && v(c.extra_length) && v.block(c.exp1, c.exp1_length) &&
         v.block(c.extra, c.extra_length);
};

bool configured() { return psx_expansion.exp1_length != 0 || psx_expansion.extra_length != 0; }

Chunk live_chunk() {
  const ExpansionRegions& x = psx_expansion;
  return {kChunkTag, kExtraBase, x.exp1_length, x.extra_length, x.exp1, x.extra};
}

// A chunk fits only the layout it was taken from.
bool fits_layout(const Chunk& c) {
  const ExpansionRegions& x = psx_expansion;
  return configured() && c.tag == kChunkTag && c.extra_base == kExtraBase && c.exp1_length == x.exp1_length &&
         c.extra_length == x.extra_length;
}

bool read_chunk(Chunk& c, const uint8_t* chunk, uint32_t size) {
  return state_record::read(c, kChunkFields, chunk, size, fits_layout);
}

// FNV-1a: xor, then multiply. The running hash is passed in so that calls can be chained.
uint64_t fnv_bytes(uint64_t h, const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace

uint32_t psx_mem_exp1_alloc(uint32_t length, uint32_t alignment) { return allocate(0, length, alignment); }
uint32_t psx_mem_extra_alloc(uint32_t length, uint32_t alignment) { return allocate(1, length, alignment); }

uint32_t psx_mem_word_offset(uint32_t address) {
  // A word outside the allocated part of the extra region falls through to the RAM mirror.
  if ((address & 0x1F800000) == kExtraBase && extra_word_fits(address)) return address & 0xFFFFFC;
  return ram_word(address);
}

uint32_t psx_mem_dma_word_offset(uint32_t address) {
  // Bit 23 alone selects the extra region here; bits 24 to 28, which psx_mem_word_offset also
  // compares, are ignored.
  if ((address & 0x800000) && extra_word_fits(address)) return address & 0xFFFFFC;
  return ram_word(address);
}

// Byte-exact, unlike the word test: with 0x100 bytes allocated, offset 0xF0 accepts a length of
// 0x10 and refuses 0x11. A length of 0 is refused.
int32_t psx_mem_extra_range_valid(uint32_t address, uint32_t length) {
  uint32_t len = psx_expansion.extra_length;
  if (length == 0 || (address & 0x1F800000) != kExtraBase || len > kExtraCapacity) return 0;
  uint32_t o = (address & 0xFFFFFF) - kExtraBase;
  return o <= len && length <= len - o;
}

uint32_t psx_mem_expansion_state_size() {
  return configured() ? uint32_t(state_record::size(live_chunk(), kChunkFields)) : 0;
}

void psx_mem_expansion_state_save(uint8_t* out) {
  if (configured()) state_record::save(live_chunk(), kChunkFields, out, psx_mem_expansion_state_size());
}

// Makes the load's layout test without touching the regions. A load can still fail afterwards if
// the journal cannot grow.
int32_t psx_mem_expansion_state_check(const uint8_t* chunk, uint32_t size) {
  Chunk c{};
  return read_chunk(c, chunk, size);
}

int32_t psx_mem_expansion_state_load(const uint8_t* chunk, uint32_t size) {
  Chunk c{};
  if (!read_chunk(c, chunk, size)) return 0;
  ExpansionRegions& x = psx_expansion;
  // Every used page of both regions is journaled before any byte is copied, so a failure here
  // returns with the contents unchanged. A length of 5000 journals two pages.
  if (psx_scheduler.renderpass_active) {
    for (uint32_t off = 0; off < x.exp1_length; off += kPage) {
      if (!journal_page(x.exp1 + off, off / kPage)) return 0;
    }
    for (uint32_t off = 0; off < x.extra_length; off += kPage) {
      if (!journal_page(x.extra + off, kExp1Capacity / kPage + off / kPage)) return 0;
    }
  }
  // A region with nothing allocated may have no store, so its copy is skipped.
  if (x.exp1_length) std::memcpy(x.exp1, c.exp1, x.exp1_length);
  if (x.extra_length) std::memcpy(x.extra, c.extra, x.extra_length);
  return 1;
}

// Depends on the two lengths, not on the contents. Multiplying one of them keeps the pair from
// entering symmetrically.
uint32_t psx_mem_expansion_layout_fingerprint() {
  const ExpansionRegions& x = psx_expansion;
  if (x.exp1_length == 0 && x.extra_length == 0) return 0;
  return x.extra_length ^ (x.exp1_length * 16777619u) ^ 0x4D4F4402u;
}

uint64_t psx_mem_expansion_hash() {
  const ExpansionRegions& x = psx_expansion;
  uint64_t h = 0x14650FB0739D0383ull;
  if (x.exp1_length) h = fnv_bytes(h, x.exp1, x.exp1_length);
  if (x.extra_length) h = fnv_bytes(h, x.extra, x.extra_length);
  return h;
}

// A store may straddle pages: offset 4094 with width 4 ends at byte 4097 and journals pages 0 and
// 1. The width must be at least 1. After a 0, a write to the range could not be fully undone.
int32_t psx_mem_journal_pages(int region, uint32_t offset, uint32_t width) {
  uint8_t* store = region == 0 ? psx_expansion.exp1 : psx_expansion.extra;
  uint32_t first_index = region == 0 ? 0 : kExp1Capacity / kPage;
  for (uint32_t page = offset / kPage; page <= (offset + width - 1) / kPage; ++page) {
    if (!journal_page(store + page * kPage, first_index + page)) return 0;
  }
  return 1;
}

// Clears bits entry by entry, so the cost follows the pages touched. The entry buffer is kept for
// the next pass.
void psx_mem_journal_restore() {
  for (uint32_t i = journal.count; i-- > 0;) {
    PageJournalEntry& e = journal.entries[i];
    std::memcpy(e.page, e.bytes, kPage);
    journal.bitmap[e.index / 8] &= uint8_t(~(1u << (e.index % 8)));
  }
  journal.count = 0;
}
