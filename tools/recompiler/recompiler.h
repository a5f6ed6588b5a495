// The recompiler: reads a guest image (raw, PS-X EXE or ELF), finds its
// functions and block starts, and writes C++ translation units in the BIOS or
// the game profile together with the module's lookup tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace VarnlodeV4 {

// ---- Input ----

struct GuestSymbol {
  std::uint32_t address = 0;
  std::uint32_t size = 0;  // 0 when the symbol does not say
  std::string name;
};

// A stretch of the image whose code runs at another address than the one it
// is read from (the BIOS copies its shell and kernel out of the ROM).
struct CodeRegion {
  std::uint32_t compile_start = 0;  // address of the copy inside the image
  std::uint32_t size = 0;
  std::uint32_t run_start = 0;
};

struct GuestInput {
  std::uint32_t load_address = 0;
  std::vector<std::uint8_t> bytes;
  std::uint32_t entry = 0;
  std::vector<GuestSymbol> functions;  // function symbols of an ELF file
};

// Reads an ELF executable (with its function symbols), a PS-X EXE, or a raw
// image that needs `raw_load_address`. Fails with a message in `error`.
std::optional<GuestInput> read_guest_input(std::span<const std::uint8_t> file,
                                           std::optional<std::uint32_t> raw_load_address, std::string& error);
// Function symbols (STT_FUNC) of a 32-bit little-endian ELF file; empty when it has none.
std::vector<GuestSymbol> read_elf_function_symbols(std::span<const std::uint8_t> file);

// ---- Decoding ----

enum class InsnKind : std::uint8_t {
  kNop,
  kAlu,
  kAluTrap,
  kLoad,
  kStore,
  kLoadUnaligned,
  kStoreUnaligned,
  kMulDiv,
  kMoveHiLo,
  kBranch,
  kJump,
  kJumpRegister,
  kSyscall,
  kBreak,
  kMfc0,
  kMtc0,
  kRfe,
  kGteMove,
  kGteLoad,
  kGteStore,
  kGteCommand,
  kReserved,
};

struct Insn {
  std::uint32_t word = 0;
  InsnKind kind = InsnKind::kReserved;
  std::uint32_t op = 0, rs = 0, rt = 0, rd = 0, sa = 0, funct = 0;
  std::int32_t simm = 0;
  std::uint32_t imm = 0;
  std::uint32_t mask = 0;  // registers whose load windows the instruction closes
  bool links = false;      // writes a return address (JAL, JALR, BLTZAL, BGEZAL)
};

Insn decode_insn(std::uint32_t word);
bool insn_has_delay_slot(const Insn& insn);
// Unconditional transfer: nothing after its delay slot runs on from it.
bool insn_ends_flow(const Insn& insn);
// Target of a branch or J/JAL at run address `pc`.
std::uint32_t insn_static_target(const Insn& insn, std::uint32_t pc);
// Register the instruction writes, 0 for none.
std::uint32_t insn_written_register(const Insn& insn);
// Registers the instruction reads, as a bit mask, for NOPs, ALU
// instructions, loads, branches and jumps; every register for other kinds.
std::uint32_t insn_read_registers(const Insn& insn);
// Whether translated code makes the fetch of the word at run address `pc`
// through the instruction cache model: where execution enters it other than
// from the word before (`entered`), at the start of each 16-byte line, and at
// every word of uncached code. Within a line the first fetch fills the rest.
bool insn_fetch_modelled(std::uint32_t pc, bool entered);
// Bytes a load or store of main memory reaches: 1, 2 or 4 (LWL, LWR, SWL
// and SWR within a word).
std::uint32_t insn_access_width(const Insn& insn);
std::string insn_text(const Insn& insn, std::uint32_t pc);

// ---- Analysis ----

// kShard: functions of captured overlay bytes for a native overlay shard.
enum class Profile : std::uint8_t { kBios, kGame, kShard };

// One instruction word replaced before translation: translated code runs the
// replacement while the guest's RAM keeps the word as loaded.
struct InstructionPatch {
  std::string id;
  std::uint32_t address = 0;  // any segment's form of the word
  std::uint32_t expected = 0;
  std::uint32_t replacement = 0;
};

struct RecompilerOptions {
  Profile profile = Profile::kGame;
  std::string name = "game";
  bool shared_module = false;  // a loadable BIOS module library
  // The executable's built-in BIOS: its tables under the runtime's name and
  // the built-in backend list; other BIOS modules keep their names to themselves.
  bool bundled = false;
  unsigned units = 8;
  // A longer game function is translated as pieces of at least this many
  // instructions (up to twice as many, to end outside a loop), cut at block
  // starts, that continue into one another as separate functions do: the
  // compiler's time and memory grow faster than a function's length. 0: no
  // limit.
  std::uint32_t piece_instructions = 250;
  std::vector<CodeRegion> regions;
  std::vector<std::uint32_t> extra_entries;  // run addresses
  // Run addresses of words that hold function pointers (the A0/B0/C0 tables), with their counts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pointer_tables;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> patch_ranges;  // kernel run addresses, end exclusive
  std::set<std::uint32_t> leave_on_return;                            // run addresses of listed routines
  std::string image_id;
  std::uint32_t shell_entry_phys = 0;
  std::uint32_t deliver_event_ret = 0;
  // Game profile: each must find its expected word in the image, else the
  // translation fails naming it.
  std::vector<InstructionPatch> patches;
};

// One translated host function: a guest function, or a shared body of extra entries.
struct FunctionPlan {
  std::uint32_t start = 0;             // compile address
  std::uint32_t end = 0;               // compile address, exclusive
  std::set<std::uint32_t> labels;      // compile addresses of block starts other than the entry
  std::vector<std::uint32_t> entries;  // shared body: its entry addresses (compile), ascending
  bool shared_body = false;
  std::uint32_t stretch_start = 0;  // shared body: start of the function it shares
};

struct ProgramPlan {
  std::uint32_t load_address = 0;
  std::vector<std::uint32_t> words;                  // the image as words from load_address, patched
  // psx_code_image_digest of the words as loaded, before any patch: what
  // start-up compares with the game description's executable.
  std::array<std::uint8_t, 32> image_digest{};
  std::vector<FunctionPlan> functions;               // ordinary functions ascending, then shared bodies
  std::map<std::uint32_t, std::size_t> function_at;  // ordinary functions by start
  // Words of the image that point into its code (jump tables, function
  // pointers): where computed jumps are resolved to.
  std::set<std::uint32_t> code_pointers;    // compile addresses
  std::set<std::uint32_t> no_code_entries;  // compile addresses
  // Functions whose final return may leave an exception handler: the listed
  // ones and those that reload ra and sp from the buffer at a0 (longjmp).
  std::set<std::uint32_t> leaves_on_return;  // compile addresses
};

class Recompiler {
 public:
  Recompiler(GuestInput input, RecompilerOptions options);

  const ProgramPlan& plan() const { return plan_; }
  const RecompilerOptions& options() const { return options_; }
  const GuestInput& input() const { return input_; }

  std::uint32_t run_address(std::uint32_t compile) const;
  std::uint32_t compile_address(std::uint32_t run) const;
  bool in_image(std::uint32_t compile) const;
  std::uint32_t word_at(std::uint32_t compile) const;
  // Module table key of a compile address (normalised physical address for the
  // BIOS profile, the run address for the game profile).
  std::uint32_t table_key(std::uint32_t compile) const;
  bool in_patch_range(std::uint32_t run) const;

  // Generated files: name -> contents.
  std::map<std::string, std::string> emit() const;

 private:
  void analyse();
  void apply_patches();
  GuestInput input_;
  RecompilerOptions options_;
  ProgramPlan plan_;
};

// The shard profile: the functions at options.extra_entries (run addresses
// inside the image) as "<name>.cpp", a unit that binds no runtime symbol, and
// "<name>.ranges", its manifest. No files when no entry can run natively.
std::map<std::string, std::string> emit_shard_module(const GuestInput& input, const RecompilerOptions& options);

}  // namespace VarnlodeV4
