// MIPS R3000A instruction decoding: operation class, fields and the register
// mask whose load windows an instruction closes.
#include <fmt/format.h>

#include "tools/recompiler/recompiler.h"

namespace VarnlodeV4 {

namespace {

// Splits a 32-bit instruction word into its fields and classifies it, so that later passes can ask
// about control flow, registers and access width without touching the encoding again. decode_insn
// fills an Insn, handing primary opcode 0 to decode_special, and the insn_ functions are mostly
// pure queries over that result. Register sets are bit masks, with bit r standing for register r.
// The mask in Insn lists the load windows to close, which is a different set from the registers
// insn_read_registers reports. The name tables serve insn_text alone.
constexpr std::uint32_t bit(std::uint32_t r) { return 1u << r; }

// A null result means the function code has no name here, and insn_text then prints the raw word.
const char* special_name(std::uint32_t funct) {
  switch (funct) {
    case 0x00:
      return "sll";
    case 0x02:
      return "srl";
    case 0x03:
      return "sra";
    case 0x04:
      return "sllv";
    case 0x06:
      return "srlv";
    case 0x07:
      return "srav";
    case 0x08:
      return "jr";
    case 0x09:
      return "jalr";
    case 0x0C:
      return "syscall";
    case 0x0D:
      return "break";
    case 0x10:
      return "mfhi";
    case 0x11:
      return "mthi";
    case 0x12:
      return "mflo";
    case 0x13:
      return "mtlo";
    case 0x18:
      return "mult";
    case 0x19:
      return "multu";
    case 0x1A:
      return "div";
    case 0x1B:
      return "divu";
    case 0x20:
      return "add";
    case 0x21:
      return "addu";
    case 0x22:
      return "sub";
    case 0x23:
      return "subu";
    case 0x24:
      return "and";
    case 0x25:
      return "or";
    case 0x26:
      return "xor";
    case 0x27:
      return "nor";
    case 0x2A:
      return "slt";
    case 0x2B:
      return "sltu";
    default:
      return nullptr;
  }
}

// Indexed by the six-bit primary opcode, so all 64 slots must be present. Opcodes 0, 1, 0x10 and
// 0x12 are null because insn_text names those from other fields before it gets here.
const char* primary_name(std::uint32_t op) {
  static const char* const names[64] = {
      nullptr, nullptr, "j",     "jal",   "beq",   "bne",   "blez",  "bgtz",  "addi",  "addiu", "slti",
      "sltiu", "andi",  "ori",   "xori",  "lui",   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "lb",
      "lh",    "lwl",   "lw",    "lbu",   "lhu",   "lwr",   nullptr, "sb",    "sh",    "swl",   "sw",
      nullptr, nullptr, "swr",   nullptr, nullptr, nullptr, "lwc2",  nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, "swc2",  nullptr, nullptr, nullptr, nullptr, nullptr};
  return names[op];
}

void decode_special(Insn& i) {
  // The mask takes all three register fields as encoded, whether or not the operation uses them.
  // An addu of registers 3 and 4 into 2 gives bits 2, 3 and 4, or 0x1C.
  const std::uint32_t fields = bit(i.rs) | bit(i.rt) | bit(i.rd);
  i.mask = fields;
  switch (i.funct) {
    case 0x00:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x21:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x2A:
    case 0x2B:
      i.kind = InsnKind::kAlu;
      break;
    case 0x20:
    case 0x22:
      // add and sub differ from addu and subu in raising an exception on signed overflow, so they
      // need a class of their own.
      i.kind = InsnKind::kAluTrap;
      break;
    case 0x08:
      i.kind = InsnKind::kJumpRegister;
      break;
    case 0x09:
      i.kind = InsnKind::kJumpRegister;
      i.links = true;
      break;
    case 0x0C:
      i.kind = InsnKind::kSyscall;
      // In syscall and break the bits of the register fields belong to a free code value, so they
      // must not close any window.
      i.mask = 0;
      break;
    case 0x0D:
      i.kind = InsnKind::kBreak;
      i.mask = 0;
      break;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
      i.kind = InsnKind::kMoveHiLo;
      break;
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
      i.kind = InsnKind::kMulDiv;
      break;
    default:
      i.kind = InsnKind::kReserved;
      i.mask = 0;
  }
}

}  // namespace

Insn decode_insn(std::uint32_t word) {
  Insn i;
  i.word = word;
  i.op = word >> 26;
  i.rs = (word >> 21) & 31;
  i.rt = (word >> 16) & 31;
  i.rd = (word >> 11) & 31;
  i.sa = (word >> 6) & 31;
  i.funct = word & 63;
  i.imm = word & 0xFFFF;
  i.simm = static_cast<std::int16_t>(word & 0xFFFF);
  const std::uint32_t immediate_fields = bit(i.rs) | bit(i.rt);
  // The zero word encodes a shift of register 0 into itself. Catching it before the switch changes
  // the kind from kAlu to kNop, while the mask of 1 is what decode_special would also give.
  if (word == 0) {
    i.kind = InsnKind::kNop;
    i.mask = 1;
    return i;
  }
  switch (i.op) {
    case 0x00:
      decode_special(i);
      break;
    case 0x01:
      i.kind = InsnKind::kBranch;
      // In this opcode rt selects the operation instead of naming a register. The values 0x10 and
      // 0x11 are the linking forms, and 0x1E masks off the low bit that tells "less than zero"
      // from "at least zero". That is also why rt is absent from the mask, while register 31 joins
      // it when the branch links.
      i.links = (i.rt & 0x1E) == 0x10;
      i.mask = bit(i.rs) | (i.links ? bit(31) : 0);
      break;
    case 0x02:
      i.kind = InsnKind::kJump;
      break;
    case 0x03:
      i.kind = InsnKind::kJump;
      i.links = true;
      i.mask = bit(31);
      break;
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
      i.kind = InsnKind::kBranch;
      i.mask = immediate_fields;
      break;
    case 0x08:
      i.kind = InsnKind::kAluTrap;
      i.mask = immediate_fields;
      break;
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
      i.kind = InsnKind::kAlu;
      i.mask = immediate_fields;
      break;
    case 0x10:
      if (i.rs == 0) {
        i.kind = InsnKind::kMfc0;
      } else if (i.rs == 4) {
        i.kind = InsnKind::kMtc0;
      } else if (i.rs == 0x10 && i.funct == 0x10) {
        i.kind = InsnKind::kRfe;
      }
      break;
    case 0x12:
      // Bit 25 is the top bit of the rs field, so it has to be tested first; in the moves that
      // remain, rs is below 16. Values 0, 2, 4 and 6 are mfc2, cfc2, mtc2 and ctc2.
      if (word & (1u << 25)) {
        i.kind = InsnKind::kGteCommand;
      } else if (i.rs == 0 || i.rs == 2 || i.rs == 4 || i.rs == 6) {
        i.kind = InsnKind::kGteMove;
      }
      break;
    case 0x20:
    case 0x21:
    case 0x23:
    case 0x24:
    case 0x25:
      i.kind = InsnKind::kLoad;
      // Only the base register goes into the mask. The destination in rt is left out because the
      // scoreboard receives it separately, as the target of KnownScoreboard::ram_load and io_load.
      i.mask = bit(i.rs);
      break;
    case 0x22:
    case 0x26:
      i.kind = InsnKind::kLoadUnaligned;
      i.mask = bit(i.rs);
      break;
    case 0x28:
    case 0x29:
    case 0x2B:
      i.kind = InsnKind::kStore;
      i.mask = immediate_fields;
      break;
    case 0x2A:
    case 0x2E:
      i.kind = InsnKind::kStoreUnaligned;
      i.mask = immediate_fields;
      break;
    case 0x32:
      i.kind = InsnKind::kGteLoad;
      break;
    case 0x3A:
      i.kind = InsnKind::kGteStore;
      break;
    default:
      break;
  }
  return i;
}

// True for an instruction that is entered directly, starts a 16-byte cache line, or lies in the
// uncached segment, where each fetch goes to memory. Without entry, 0x80010004 gives false, while
// 0x80010010 and 0xA0010004 give true.
bool insn_fetch_modelled(std::uint32_t pc, bool entered) {
  constexpr std::uint32_t kUncachedStart = 0xA0000000, kUncachedEnd = 0xC0000000;
  return entered || (pc & 15) == 0 || (pc >= kUncachedStart && pc < kUncachedEnd);
}

// known_register_values relies on this to run the word at a + 4 together with its transfer and to
// resume at a + 8.
bool insn_has_delay_slot(const Insn& insn) {
  return insn.kind == InsnKind::kBranch || insn.kind == InsnKind::kJump || insn.kind == InsnKind::kJumpRegister;
}

// Tells whether control can never continue past the instruction and its delay slot. Linking jumps
// are excluded because the callee is expected to return behind them.
bool insn_ends_flow(const Insn& insn) {
  if (insn.kind == InsnKind::kJump && !insn.links) return true;
  if (insn.kind == InsnKind::kJumpRegister && !insn.links) return true;
  // BEQ $x, $x and BGEZ $zero always branch.
  if (insn.kind == InsnKind::kBranch && insn.op == 0x04 && insn.rs == insn.rt) return true;
  return insn.kind == InsnKind::kBranch && insn.op == 0x01 && insn.rs == 0 && (insn.rt & 1) && !insn.links;
}

// Meaningful for kJump and kBranch only. pc must be the address the code runs at, since a jump
// keeps the top four bits of pc + 4. A branch counts words from its delay slot, so an offset of -1
// at 0x80010000 gives 0x80010004 - 4, the branch itself. The offset is shifted as unsigned so that
// negative ones wrap correctly.
std::uint32_t insn_static_target(const Insn& insn, std::uint32_t pc) {
  if (insn.kind == InsnKind::kJump) return ((pc + 4) & 0xF0000000u) | ((insn.word & 0x03FFFFFFu) << 2);
  return pc + 4 + (static_cast<std::uint32_t>(insn.simm) << 2);
}

// The result 0 covers both "writes no general register" and "writes register 0", which callers can
// treat alike because register 0 stays zero.
std::uint32_t insn_written_register(const Insn& insn) {
  switch (insn.kind) {
    case InsnKind::kAlu:
    case InsnKind::kAluTrap:
      return insn.op == 0 ? insn.rd : insn.rt;
    case InsnKind::kLoad:
    case InsnKind::kLoadUnaligned:
    case InsnKind::kMfc0:
      return insn.rt;
    case InsnKind::kGteMove:
      // The two moves out of the coprocessor write rt; for the two moves into it rt is the source.
      return (insn.rs == 0 || insn.rs == 2) ? insn.rt : 0;
    case InsnKind::kMoveHiLo:
      return (insn.funct == 0x10 || insn.funct == 0x12) ? insn.rd : 0;
    case InsnKind::kJumpRegister:
      return insn.links ? insn.rd : 0;
    case InsnKind::kJump:
    case InsnKind::kBranch:
      return insn.links ? 31 : 0;
    default:
      return 0;
  }
}

// Returns a bit mask of the general registers read. Kinds not listed report all registers, so a
// caller looking for independence between instructions errs on the cautious side. A new kind can
// be added without touching this, at the cost of precision.
std::uint32_t insn_read_registers(const Insn& insn) {
  switch (insn.kind) {
    case InsnKind::kNop:
      return 0;
    case InsnKind::kAlu:
      if (insn.op == 0) return (insn.funct <= 0x03 ? 0 : bit(insn.rs)) | bit(insn.rt);  // shifts by sa: rt only
      return insn.op == 0x0F ? 0 : bit(insn.rs);                                       // LUI: none
    case InsnKind::kLoad:
      return bit(insn.rs);
    case InsnKind::kBranch:
      return insn.op == 0x04 || insn.op == 0x05 ? bit(insn.rs) | bit(insn.rt) : bit(insn.rs);
    case InsnKind::kJump:
      return 0;
    default:
      return ~0u;
  }
}

// Bytes accessed by a load or store. Anything that is not a byte or halfword opcode gives 4,
// including instructions that access no memory, so check the kind first.
std::uint32_t insn_access_width(const Insn& insn) {
  switch (insn.op) {
    case 0x20:
    case 0x24:
    case 0x28:
      return 1;
    case 0x21:
    case 0x25:
    case 0x29:
      return 2;
    default:
      return 4;
  }
}

// Text for people to read, not assembler input: outside branches and jumps it prints the name and
// the raw word instead of operands, as in "addiu 24420001". pc matters only for the targets of
// branches and jumps.
std::string insn_text(const Insn& insn, std::uint32_t pc) {
  const char* name = nullptr;
  if (insn.kind == InsnKind::kNop) return "nop";
  if (insn.op == 0) {
    name = special_name(insn.funct);
  } else if (insn.op == 1) {
    name = insn.links ? ((insn.rt & 1) ? "bgezal" : "bltzal") : ((insn.rt & 1) ? "bgez" : "bltz");
  } else if (insn.op == 0x10) {
    name = insn.kind == InsnKind::kMfc0   ? "mfc0"
           : insn.kind == InsnKind::kMtc0 ? "mtc0"
           : insn.kind == InsnKind::kRfe  ? "rfe"
                                          : nullptr;
  } else if (insn.op == 0x12) {
    static const char* const moves[8] = {"mfc2", nullptr, "cfc2", nullptr, "mtc2", nullptr, "ctc2", nullptr};
    // The rs < 8 test keeps the index inside the table, since undefined encodings of this opcode
    // can carry larger values.
    name = insn.kind == InsnKind::kGteCommand ? "cop2" : insn.rs < 8 ? moves[insn.rs] : nullptr;
  } else {
    name = primary_name(insn.op);
  }
  if (!name) return fmt::format(".word 0x{:08x}", insn.word);
  if (insn.kind == InsnKind::kBranch || insn.kind == InsnKind::kJump) {
    return fmt::format("{} 0x{:08x}", name, insn_static_target(insn, pc));
  }
  return fmt::format("{} {:08x}", name, insn.word);
}

}  // namespace VarnlodeV4
