// The backdrop column recogniser and its per-address cache.
#include "gpu/widescreen/ws_interp_backdrop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/mem/mem.h"
#include "core/run/guest_context.h"
#include "gpu/widescreen/widescreen.h"

namespace {

// The constant is about 0.4 times 2^32, so HI holds two fifths of the input and the shift divides
// that by 32: 160 gives 64, then 2.
constexpr uint32_t kDivideBy80 = 0x66666667;  // with SRA 5 of HI: the quotient by 80
constexpr uint32_t kCameraHalfword = 0x1F800176;
constexpr int kMaxSites = 32;
constexpr uint32_t kEntries = 8192;
constexpr uint32_t kWindowBytes = 512;

uint32_t op(uint32_t w) { return w >> 26; }
uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
uint32_t sa(uint32_t w) { return (w >> 6) & 31; }
uint32_t funct(uint32_t w) { return w & 63; }
int32_t simm(uint32_t w) { return int16_t(w & 0xFFFF); }

bool is_special(uint32_t w, uint32_t f) { return op(w) == 0 && funct(w) == f; }
bool is_branch(uint32_t w) { return op(w) == 1 || (op(w) >= 4 && op(w) <= 7); }
bool is_jump_register(uint32_t w) { return is_special(w, 0x08) || is_special(w, 0x09); }
bool is_immediate_alu(uint32_t w) { return op(w) >= 0x08 && op(w) <= 0x0F; }

// The register an instruction writes, or -1.
int written(uint32_t w) {
  if (op(w) == 0) {
    const uint32_t f = funct(w);
    if (f <= 0x07 || f == 0x09 || f == 0x10 || f == 0x12 || (f >= 0x20 && f <= 0x2B)) return int(rd(w));
    return -1;
  }
  if (op(w) == 3) return 31;
  if ((op(w) >= 0x20 && op(w) <= 0x26) || is_immediate_alu(w)) return int(rt(w));
  // Coprocessor moves into a general register: MFCz has rs 0, CFCz has rs 2.
  if (op(w) >= 0x10 && op(w) <= 0x13 && (rs(w) == 0 || rs(w) == 2)) return int(rt(w));
  return -1;
}

// Scans up from position p (p - 1 first) for the instruction that writes
// reg, no higher than b. After a J's delay slot the code is reached only by
// a branch to it: the scan goes on from that branch's delay slot, at the cost
// of one depth. Calls end the scan unless reg is a saved register.
int find_writer(const uint32_t* words, int p, int b, uint32_t reg, int* depth) {
  for (;;) {
    // Code after a J's delay slot isn't reached by falling through. With p = 20, a J at 18 and a
    // branch at 12 with offset 7 (13 + 7 = 20), p becomes 14 and the delay slot at 13 is looked at
    // next. The branch lies below the J, so p falls each time and the loop ends.
    if (p - 2 >= b && op(words[p - 2]) == 2) {
      int found = -1, count = 0;
      for (int k = b; k < p - 2; ++k)
        if (is_branch(words[k]) && k + 1 + simm(words[k]) == p) found = k, ++count;
      // With no branch, or several, the register's value can't be tied to one path.
      if (count != 1 || --*depth <= 0) return -1;
      p = found + 2;
      continue;
    }
    const int i = p - 1;
    if (i < b) return -1;
    const uint32_t w = words[i];
    if ((is_special(w, 0x09) || op(w) == 3) && (reg < 16 || reg > 23)) return -1;
    if (written(w) == int(reg)) return i;
    p = i;
  }
}

// A move: ADDU or OR with one operand register 0; the other operand.
bool move_source(uint32_t w, uint32_t* source) {
  if (!is_special(w, 0x21) && !is_special(w, 0x25)) return false;
  // Two zero operands give source 0, so an instruction that clears a register traces as the
  // constant 0.
  if (rs(w) != 0 && rt(w) != 0) return false;
  *source = rs(w) != 0 ? rs(w) : rt(w);
  return true;
}

struct SiteKind {
  uint32_t address;  // physical
  // 1 for the edge with the smaller offset, 2 for the larger; 0 in the cache means no site.
  uint8_t kind;
  int16_t span;
};

// One candidate edge: the register receiving it, the constant added to the quotient (0 for a move)
// and the instruction's physical address.
struct Use {
  bool exists = false;
  uint32_t reg = 0;
  int32_t offset = 0;
  uint32_t address = 0;
};

// One pass over a window of code. run() finds each division by 80 of the camera halfword,
// quotient() follows it to the SRA, uses() pairs the two edges and add() records them. words is
// borrowed and must outlive the object.
struct Analysis {
  const uint32_t* words;
  int n;
  uint32_t first;  // physical address of words[0]
  SiteKind sites[kMaxSites];
  int count = 0;

  void add(uint32_t address, uint8_t kind, int16_t span) {
    // The first record for an address wins; sites beyond kMaxSites are dropped.
    for (int i = 0; i < count; ++i)
      if (sites[i].address == address) return;
    if (count < kMaxSites) sites[count++] = {address, kind, span};
  }

  // The MFHI/SRA 5 after the MULT at j: the quotient register and the SRA's index.
  bool quotient(int j, uint32_t* q, int* k) const {
    int mfhi = -1;
    for (int i = j + 1; i < std::min(j + 17, n); ++i) {
      const uint32_t w = words[i];
      // A jump or branch ends the search, since the words that follow may not belong to this
      // division.
      if (op(w) == 2 || op(w) == 3 || is_branch(w) || is_jump_register(w)) return false;
      if (is_special(w, 0x10)) mfhi = int(rd(w));
      if (is_special(w, 0x03) && sa(w) == 5 && int(rt(w)) == mfhi) {
        *q = rd(w);
        *k = i;
        return true;
      }
    }
    return false;
  }

  // The folded sign fix-up some divisions carry after a move of q.
  bool sign_fixup_follows(int i, uint32_t q, uint32_t to) const {
    // The pattern starts two words after the move at i and ends with a repeat of the ADDIU at i +
    // 6. The BGEZ at i + 3 with offset 3 lands on i + 7, so both paths meet right after it.
    if (i + 7 >= n) return false;
    const uint32_t* w = words + i + 2;
    const bool sll = is_special(w[0], 0x00) && rt(w[0]) == q && rd(w[0]) == q && sa(w[0]) == 16;
    const bool bgez = op(w[1]) == 1 && rt(w[1]) == 1 && rs(w[1]) == q && simm(w[1]) == 3;
    const bool addiu = op(w[2]) == 0x09 && rt(w[2]) == q && rs(w[2]) == to;
    const bool clear = is_special(w[3], 0x21) && rs(w[3]) == 0 && rt(w[3]) == 0 && rd(w[3]) == to;
    return sll && bgez && addiu && clear && w[4] == w[2];
  }

  // The two uses of the quotient that place the column's two edges.
  void uses(int k, uint32_t q) {
    Use a, b;
    int limit = std::min(k + 9, n);
    for (int i = k + 1; i < limit; ++i) {
      const uint32_t w = words[i];
      const uint32_t address = first + 4 * uint32_t(i);
      if (op(w) == 2) {
        limit = std::min(limit, i + 3);
        continue;
      }
      if (op(w) == 3 || is_branch(w) || is_jump_register(w)) break;
      if (is_immediate_alu(w) && rs(w) == q && !(a.exists && rt(w) == a.reg)) {
        if (!a.exists) {
          // If the first edge overwrites the quotient, no second edge can be computed from it.
          if (rt(w) == q) return;
          a = {true, rt(w), simm(w), address};
        } else if (!b.exists) {
          b = {true, rt(w), simm(w), address};
          if (rt(w) == q) break;
        }
        continue;
      }
      uint32_t source;
      if (move_source(w, &source) && source == q) {
        const uint32_t to = rd(w);
        if (to == q) break;
        if (!a.exists && sign_fixup_follows(i, q, to)) {
          // The window is extended from the move, then i skips the pattern; the loop's own step
          // brings it to i + 7, where the paths meet.
          limit = std::min(i + 15, n);
          i += 6;
          continue;
        }
        if (!a.exists) {
          a = {true, to, 0, address};
        } else {
          if (to == a.reg) break;
          if (!b.exists) b = {true, to, 0, address};
        }
        continue;
      }
      if ((is_special(w, 0x21) || is_special(w, 0x23)) && (rs(w) == q || rt(w) == q)) {
        // A sum or difference may replace q as the common base only before the first edge is
        // found; later the two edges would no longer share one base.
        if (a.exists) break;
        q = rd(w);
        continue;
      }
      const int target = written(w);
      if ((op(w) == 0 || is_immediate_alu(w)) && target >= 0 &&
          (uint32_t(target) == q || (a.exists && uint32_t(target) == a.reg)))
        break;
    }
    // Equal offsets would not tell which edge is which. A move paired with an ADDIU of 80 gives
    // offsets 0 and 80: kinds 1 and 2, both with span 80.
    if (!a.exists || !b.exists || a.offset == b.offset) return;
    const int16_t span = int16_t(std::abs(a.offset - b.offset));
    add(a.address, a.offset > b.offset ? 2 : 1, span);
    add(b.address, a.offset > b.offset ? 1 : 2, span);
  }

  void run() {
    for (int j = 0; j < n; ++j) {
      const uint32_t w = words[j];
      if (!is_special(w, 0x18) || rs(w) == rt(w) || j + 1 >= n) continue;
      const int bound = std::max(0, j - 48);
      bool found = false;
      // MULT takes its operands in either order, so each is tried as the constant while the other
      // must trace back to the camera halfword.
      for (const auto& [constant, loaded] : {std::pair{rs(w), rt(w)}, std::pair{rt(w), rs(w)}}) {
        uint32_t value;
        if (psx_interp_trace_reg_const(words, j, bound, constant, 4, &value) && value == kDivideBy80 &&
            psx_interp_trace_scratch_source(words, j, bound, loaded, 8)) {
          found = true;
          break;
        }
      }
      uint32_t q;
      int k;
      if (found && quotient(j, &q, &k)) uses(k, q);
    }
  }
};

// The outcome for one instruction. pc, generation and word together form the key, and a negative
// outcome is kept too, with kind 0, so ordinary code isn't analysed on each run.
struct BackdropSiteCacheEntry {
  uint32_t pc, generation, word;
  bool valid;
  uint8_t kind;
  int16_t span;
};
// Direct mapped by word address: two pcs 32 KB apart share a slot and replace each other.
BackdropSiteCacheEntry cache[kEntries];

BackdropSiteCacheEntry recognise(uint32_t pc, uint32_t phys, uint32_t word, uint32_t generation) {
  BackdropSiteCacheEntry e{pc, generation, word, true, 0, 0};
  const uint32_t ram = psx_mem_ram_size();
  const uint32_t first = phys > kWindowBytes ? phys - kWindowBytes : 0;
  const uint32_t limit = std::min(phys + kWindowBytes + 4, ram);
  // 512 bytes on either side plus the instruction itself make 1028 bytes, or 257 words, which fit
  // in these 258.
  uint32_t words[kWindowBytes / 2 + 2];
  int n = 0;
  for (uint32_t a = first; a + 4 <= limit && n < int(std::size(words)); a += 4) std::memcpy(&words[n++], psx_mem_ram() + a, 4);
  if (n < 1) return e;
  Analysis analysis{words, n, first};
  analysis.run();
  for (int i = 0; i < analysis.count; ++i)
    if (analysis.sites[i].address == phys) {
      e.kind = analysis.sites[i].kind;
      e.span = analysis.sites[i].span;
    }
  return e;
}

// The engine's own look at guest memory: no device, recorder or I/O count
// sees it, and a misaligned or unmapped word reads 0.
uint32_t peek_word(uint32_t address) {
  uint32_t word = 0;
  return (address & 3) == 0 && psx_mem_peek32(address, &word) ? word : 0;
}

}  // namespace

// Walks back from writer to writer, then rebuilds the constant on the way out: LUI 0x6666 followed
// by ORI 0x6667 gives 0x66666667. depth bounds the recursion, and value is written only on
// success.
bool psx_interp_trace_reg_const(const uint32_t* words, int a, int b, uint32_t reg, int depth, uint32_t* value) {
  if (reg == 0) {
    *value = 0;
    return true;
  }
  if (depth <= 0) return false;
  const int i = find_writer(words, a, b, reg, &depth);
  if (i < 0) return false;
  const uint32_t w = words[i];
  uint32_t source, v;
  if (op(w) == 0) return move_source(w, &source) && psx_interp_trace_reg_const(words, i, b, source, depth - 1, value);
  switch (op(w)) {
    case 0x0F:
      *value = (w & 0xFFFF) << 16;
      return true;
    case 0x09:
      if (!psx_interp_trace_reg_const(words, i, b, rs(w), depth - 1, &v)) return false;
      *value = v + uint32_t(simm(w));
      return true;
    case 0x0D:
      if (!psx_interp_trace_reg_const(words, i, b, rs(w), depth - 1, &v)) return false;
      *value = v | (w & 0xFFFF);
      return true;
    default:
      return false;
  }
}

bool psx_interp_trace_scratch_source(const uint32_t* words, int a, int b, uint32_t reg, int depth) {
  if (reg == 0 || depth <= 0) return false;
  const int i = find_writer(words, a, b, reg, &depth);
  if (i < 0) return false;
  const uint32_t w = words[i];
  // Added immediates don't matter here, as the question is where the value came from, not what it
  // is.
  if (op(w) == 0x08 || op(w) == 0x09) return psx_interp_trace_scratch_source(words, i, b, rs(w), depth - 1);
  // LH or LHU: the base must trace to a constant and the sum must match exactly, as with LUI
  // 0x1F80 and offset 0x176.
  if (op(w) == 0x21 || op(w) == 0x25) {
    uint32_t base;
    return psx_interp_trace_reg_const(words, i, b, rs(w), 4, &base) && base + uint32_t(simm(w)) == kCameraHalfword;
  }
  if (is_special(w, 0x21) || is_special(w, 0x23) || is_special(w, 0x25)) {
    // An OR counts only as a move. ADDU may carry the camera value in either operand, SUBU only in
    // the one subtracted from.
    if (is_special(w, 0x25) && rs(w) != 0 && rt(w) != 0) return false;
    if (psx_interp_trace_scratch_source(words, i, b, rs(w), depth - 1)) return true;
    return !is_special(w, 0x23) && psx_interp_trace_scratch_source(words, i, b, rt(w), depth - 1);
  }
  return false;
}

bool interp_ws_backdrop_column(GuestContext* ctx, uint32_t pc, uint32_t word) {
  if (!gpu_ws_backdrop_active()) return false;
  // Drops the segment bits, so the cached and uncached views of an instruction lead to the same
  // RAM word.
  const uint32_t phys = pc & 0x1FFFFFFF & ~3u;
  if (phys >= psx_mem_ram_size()) return false;
  const uint32_t generation = psx_mem_code_dirty_generation();
  BackdropSiteCacheEntry& e = cache[(pc >> 2) & (kEntries - 1)];
  if (!(e.valid && e.pc == pc && e.generation == generation && e.word == word))
    e = recognise(pc, phys, word, generation);
  if (e.kind == 0) return false;
  uint32_t* r = ctx->gpr;
  const bool immediate = op(word) != 0;
  const uint32_t dest = immediate ? rt(word) : rd(word);
  // Recomputes what the instruction would have written: a sum for the immediate form, otherwise
  // the operand of the move that isn't register 0.
  const uint32_t value = immediate ? r[rs(word)] + uint32_t(simm(word)) : r[rt(word) != 0 ? rt(word) : rs(word)];
  gpu_ws_note_backdrop_used();
  gpu_ws_backdrop_suppress_log();
  const uint32_t adjusted = gpu_ws_backdrop_adjust(value, e.kind == 2, e.span);
  r[dest] = adjusted;
  // Register 0 must read as zero even if the instruction named it as destination.
  r[0] = 0;
  // The game's own context of the column, for the record.
  const uint32_t s0 = r[16], s4 = r[20];
  const int32_t s7 = int16_t(r[23] & 0xFFFF);
  // peek_word needs an aligned address, so the word at 0x1F800174 is read and its upper half, the
  // camera halfword, is taken with its sign.
  const uint32_t camera = uint32_t(int32_t(peek_word(kCameraHalfword - 2)) >> 16);
  // Picks the byte at s0 + 3 out of its little-endian word; if that address ends in binary 10, the
  // shift is 16.
  const uint32_t count = (peek_word((s0 + 3) & ~3u) >> (8 * ((s0 + 3) & 3))) & 0xFF;
  gpu_ws_backdrop_log(pc, e.kind, e.span, value, adjusted, uint32_t(s7), camera, count, s4, s0);
  // The word at index s7 of the table at s4 sets the end of the range. With s7 outside 1 to 256 no
  // range is set here.
  if (s7 >= 1 && s7 <= 256) gpu_ws_set_backdrop_list_range(s4, s4 + 0x400 + peek_word(s4 + 4 * uint32_t(s7)));
  return true;
}
