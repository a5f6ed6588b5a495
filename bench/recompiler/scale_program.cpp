// Templates of compiled code: prologue and epilogue, ALU runs, stack and
// structure accesses, if-skips, counted loops, calls and multiplies, picked
// by a fixed pseudo-random sequence so every run builds the same program.
#include "bench/recompiler/scale_program.h"

#include <vector>

namespace VarnlodeV4 {

namespace {

constexpr std::uint32_t kBase = 0x80010000;
constexpr std::uint32_t kSp = 29, kRa = 31, kA0 = 4, kS0 = 16, kT9 = 25;

std::uint32_t r_type(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd, std::uint32_t sa, std::uint32_t funct) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
std::uint32_t i_type(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

class Builder {
 public:
  explicit Builder(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}

  std::vector<std::uint32_t> words;
  std::vector<GuestSymbol> functions;

  void function(std::uint32_t size) {
    const std::uint32_t start = here();
    functions.push_back({start, 0, "f" + std::to_string(functions.size())});
    emit(i_type(0x09, kSp, kSp, 0xFFE0));  // addiu sp, sp, -32
    emit(i_type(0x2B, kSp, kRa, 28));      // sw ra, 28(sp)
    emit(i_type(0x2B, kSp, kS0, 24));      // sw s0, 24(sp)
    emit(r_type(kA0, 0, kS0, 0, 0x21));    // move s0, a0
    const std::uint32_t body_end = start + (size - 4) * 4;
    while (here() + 12 * 4 <= body_end) piece();
    while (here() < body_end) alu();
    emit(i_type(0x23, kSp, kRa, 28));    // lw ra, 28(sp)
    emit(i_type(0x23, kSp, kS0, 24));    // lw s0, 24(sp)
    emit(r_type(kRa, 0, 0, 0, 0x08));    // jr ra
    emit(i_type(0x09, kSp, kSp, 32));    // addiu sp, sp, 32
    functions.back().size = here() - start;
  }

  std::uint32_t next(std::uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }

 private:
  std::uint32_t here() const { return kBase + static_cast<std::uint32_t>(words.size()) * 4; }
  void emit(std::uint32_t word) { words.push_back(word); }
  std::uint32_t temp() { return 8 + next(8); }  // t0..t7
  std::uint32_t source() {
    static const std::uint32_t regs[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    return regs[next(16)];
  }

  // Operands are drawn before the form, in one order, so that every
  // compiler builds the same program.
  void alu() {
    const std::uint32_t form = next(10), s = source(), t = source(), d = temp(), k = next(0x10000);
    switch (form) {
      case 0: emit(r_type(s, t, d, 0, 0x21)); return;                          // addu
      case 1: emit(r_type(s, t, d, 0, 0x23)); return;                          // subu
      case 2: emit(r_type(s, t, d, 0, 0x24 + k % 4)); return;                  // and/or/xor/nor
      case 3: emit(r_type(s, t, d, 0, 0x2A + k % 2)); return;                  // slt/sltu
      case 4: emit(r_type(0, t, d, 1 + k % 31, k & 32 ? 0x00 : 0x03)); return;  // sll/sra
      case 5: emit(i_type(0x0F, 0, d, k)); return;                             // lui
      case 6: emit(i_type(0x0C + k % 3, s, d, k)); return;                     // andi/ori/xori
      case 7: emit(i_type(0x0A, s, d, k)); return;                             // slti
      default: emit(i_type(0x09, s, d, k)); return;                            // addiu
    }
  }
  void alu_run(std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) alu();
  }

  void memory() {
    const std::uint32_t pick = next(3), side = next(2), slot = next(64), kind = next(5), which = next(7), sub = next(4);
    const std::uint32_t base = pick == 0 ? kSp : side ? kA0 : kS0;
    const std::uint32_t offset = base == kSp ? slot % 6 * 4 : slot * 4;
    static const std::uint32_t loads[] = {0x23, 0x23, 0x23, 0x21, 0x25, 0x20, 0x24};
    static const std::uint32_t stores[] = {0x2B, 0x2B, 0x29, 0x28};
    const std::uint32_t op = kind < 3 ? loads[which] : stores[which % 4];
    const bool word = op == 0x23 || op == 0x2B, half = op == 0x21 || op == 0x25 || op == 0x29;
    const std::uint32_t at = word ? offset : half ? offset + 2 * (sub % 2) : offset + sub;
    emit(i_type(op, base, kind < 3 ? temp() : source(), at));
  }

  // One template: a few instructions ending where a block would end.
  void piece() {
    switch (next(10)) {
      case 0:
      case 1:
      case 2:
        alu_run(2 + next(5));
        return;
      case 3:
      case 4: {
        const std::uint32_t n = 2 + next(4);
        for (std::uint32_t i = 0; i < n; ++i) (next(3) ? memory() : alu());
        return;
      }
      case 5:
      case 6: {  // if (a != b) skip a short run
        const std::uint32_t skip = 2 + next(4);
        const std::uint32_t x = source();
        std::uint32_t y = source();
        if (y == x) y = 0;
        emit(i_type(0x04 + next(2), x, y, skip));  // beq/bne over the delay slot and the run
        alu();                                                   // delay slot
        alu_run(skip - 1);
        return;
      }
      case 7: {  // counted loop
        emit(i_type(0x09, 0, kT9, 4 + next(8)));  // li t9, n
        const std::uint32_t top = here();
        const std::uint32_t n = 2 + next(3);
        for (std::uint32_t i = 0; i < n; ++i) (next(2) ? memory() : alu());
        emit(i_type(0x09, kT9, kT9, 0xFFFF));  // addiu t9, t9, -1
        emit(i_type(0x05, kT9, 0, (top - (here() + 4)) / 4));  // bnez t9, top
        emit(0);
        return;
      }
      case 8: {  // call an earlier function (or the first)
        const GuestSymbol& callee = functions[next(static_cast<std::uint32_t>(functions.size()))];
        emit(r_type(kS0, 0, kA0, 0, 0x21));  // move a0, s0
        emit((0x03u << 26) | ((callee.address >> 2) & 0x03FFFFFF));
        emit(i_type(0x09, 0, 5, next(100)));  // li a1, n (delay slot)
        return;
      }
      default:  // multiply and read the product
        const std::uint32_t s = source(), t = source();
        emit(r_type(s, t, 0, 0, 0x18 + next(2)));
        emit(r_type(0, 0, temp(), 0, 0x12));  // mflo
        alu();
        return;
    }
  }

  std::uint32_t state_;
};

}  // namespace

GuestInput scale_program(const ScaleProgramShape& shape) {
  Builder b(shape.seed);
  const std::uint32_t others = shape.instructions - shape.large_function;
  bool large_done = shape.large_function == 0;
  while (b.words.size() < others + (large_done ? shape.large_function : 0)) {
    if (!large_done && b.words.size() >= others / 2) {
      b.function(shape.large_function);
      large_done = true;
      continue;
    }
    // Sizes of compiled functions: many short, fewer long, a few in the thousands.
    const std::uint32_t pick = b.next(100);
    std::uint32_t size = pick < 50   ? 20 + b.next(60)
                         : pick < 80 ? 80 + b.next(170)
                         : pick < 95 ? 250 + b.next(550)
                                     : 800 + b.next(1700);
    const std::uint32_t left =
        others + (large_done ? shape.large_function : 0) - static_cast<std::uint32_t>(b.words.size());
    if (size > left) size = left < 20 ? 20 : left;
    b.function(size);
  }
  GuestInput input;
  input.load_address = kBase;
  input.entry = kBase;
  input.functions = b.functions;
  for (std::uint32_t w : b.words) {
    for (int i = 0; i < 4; ++i) input.bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return input;
}

}  // namespace VarnlodeV4
