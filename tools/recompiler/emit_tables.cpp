// The module's tables and the small host functions they point at: resume
// stubs, no-code stubs and entry wrappers; the BIOS table with its kernel map,
// patch ranges, image record and descriptor; the game entries, code ranges
// and text index; the static initialiser and, for a module library, its exports.
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "core/core.h"
#include "tools/recompiler/emit.h"

namespace VarnlodeV4 {

namespace {

// Turns a finished program plan into C++ source text, appended piece by piece to one string. Both
// profiles first gather rows of guest address and host function while writing the stubs or
// wrappers those rows name, then sort the rows and drop duplicate addresses. Only after that are
// the tables and their counts written, since positions in the reduced list become array indexes
// and sizes. Definitions come out before the descriptors that take their addresses. The emitted
// initialiser comes last, for either profile.
constexpr std::uint32_t kBiosRomPhysical = 0x1FC00000;
constexpr std::uint32_t kModuleAbi = 0x20002;
constexpr std::uint32_t kCodegenHash = 0x0BEA7895;
constexpr std::uint32_t kHostCallbacksSize = 192;

// Eight digits and a u suffix keep the emitted literal unsigned whatever its value: 0x500 becomes
// 0x00000500u.
std::string hex(std::uint32_t v) { return fmt::format("0x{:08X}u", v); }

// A candidate table line, collected in plan order and reduced to one per key before anything is
// numbered.
struct Row {
  std::uint32_t key = 0;
  // 0 is a function entry, 1 a resume label, 2 a BIOS entry without code, so a real entry beats a
  // label at the same address.
  int rank = 0;  // lower wins on equal keys
  std::string host;
  // The label to continue at, or 0 for an entry; the game tables use that zero to tell the two
  // apart.
  std::uint32_t resume = 0;
  // Index into plan.functions. No-code rows carry a placeholder 0 here, so test the rank before
  // following it.
  std::size_t function = 0;
};

// Sorts by key, then rank, so that unique, which keeps the first of each equal run, keeps the
// lowest rank. Rows equal in both stay in the order they were added. The ascending keys also
// matter afterwards: the game's text index takes its upper bound from the last row.
void keep_first_per_key(std::vector<Row>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.key != b.key ? a.key < b.key : a.rank < b.rank; });
  rows.erase(std::unique(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key == b.key; }),
             rows.end());
}

// Gives 64 lowercase hex digits; the two-digit format keeps leading zeros, so byte 0x0A becomes
// 0a.
std::string image_sha256(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t digest[32];
  psx_sha256(bytes.data(), bytes.size(), digest);
  std::string text;
  for (std::uint8_t b : digest) text += fmt::format("{:02x}", b);
  return text;
}

// Functions with a shared body get no rows here. The reduced rows feed both the dispatch table and
// the kernel map, so the two agree on which function owns an address.
void emit_bios(const Recompiler& rec, std::string& out) {
  const RecompilerOptions& o = rec.options();
  const ProgramPlan& plan = rec.plan();
  const std::string& name = o.name;
  std::vector<Row> rows;
  out += "namespace {\n\n// Resume stubs: select the label, enter the function that holds it.\n";
  for (std::size_t i = 0; i < plan.functions.size(); ++i) {
    const FunctionPlan& f = plan.functions[i];
    if (f.shared_body) continue;
    rows.push_back({rec.table_key(f.start), 0, function_symbol(rec, f), 0, i});
    for (std::uint32_t l : f.labels) {
      // A label that runs inside a patched range gets neither stub nor row, so the table offers no
      // resume point there.
      if (rec.in_patch_range(rec.run_address(l))) continue;
      const std::string stub = fmt::format("rec_{}_resume_{:08X}", name, l);
      out += fmt::format("void {}(GuestContext* ctx) {{\n  ctx->pc = {};\n  {}(ctx);\n}}\n", stub, hex(l),
                         function_symbol(rec, f));
      rows.push_back({rec.table_key(l), 1, stub, l, i});
    }
  }
  out += "\n// Entries without translated code go to the runtime's fallback.\n";
  for (std::uint32_t p : plan.no_code_entries) {
    const std::string stub = fmt::format("rec_{}_nocode_{:08X}", name, p);
    out += fmt::format("void {}(GuestContext* ctx) {{ psx_exec_no_static_code(ctx, {}, {}); }}\n", stub, hex(p),
                       hex(rec.table_key(p)));
    rows.push_back({rec.table_key(p), 2, stub, 0, 0});
  }
  out += "\n}  // namespace\n\n";
  // Reducing the rows removes table lines only: a stub whose row loses to a function entry has
  // already been written and stays in the output.
  keep_first_per_key(rows);

  // A const object at namespace scope has internal linkage in C++; the extern declaration ahead of
  // the definition lets other units link to it.
  out += fmt::format("extern const BiosTableEntry rec_{}_bios_table[];\n", name);
  out += fmt::format("const BiosTableEntry rec_{}_bios_table[] = {{\n", name);
  for (const Row& r : rows) out += fmt::format("    {{{}, 0u, &{}}},\n", hex(r.key), r.host);
  out += "};\n\n";

  // Kernel map: keys of code that runs low in RAM, with the span of its function.
  std::uint32_t kernel_rom = 0, kernel_ram = 0, kernel_size = 0, shell_rom = 0, shell_ram = 0, shell_size = 0;
  for (const CodeRegion& r : o.regions) {
    // The mask drops the segment bits: a region running at 0x80000500 becomes 0x500 and counts as
    // kernel, one at 0x80030000 becomes 0x30000 and counts as shell. If several regions fall on
    // one side, the last one is kept.
    if ((r.run_start & 0x1FFFFFFF) < 0x10000) {
      kernel_rom = r.compile_start & 0x1FFFFFFF, kernel_ram = r.run_start & 0x1FFFFFFF, kernel_size = r.size;
    } else {
      shell_rom = r.compile_start & 0x1FFFFFFF, shell_ram = r.run_start & 0x1FFFFFFF, shell_size = r.size;
    }
  }
  std::vector<std::string> spans;
  for (const Row& r : rows) {
    // The unsigned subtraction checks both bounds at once: with kernel_ram 0x500, key 0x4FC wraps
    // to 0xFFFFFFFC and fails the size test. Rank 2 must be skipped because its function index is
    // only a placeholder.
    if (kernel_size == 0 || r.key - kernel_ram >= kernel_size || r.rank == 2) continue;
    const FunctionPlan& f = plan.functions[r.function];
    // The end is exclusive, so the last instruction is translated and 4 added; f.end itself may
    // already belong to another region.
    spans.push_back(fmt::format("    {{{}, {}, {}}},\n", hex(r.key), hex(rec.table_key(f.start)),
                                hex(rec.table_key(f.end - 4) + 4)));
  }
  out += fmt::format("extern const KernelFunctionSpan rec_{}_kernel_map[];\n", name);
  out += fmt::format("const KernelFunctionSpan rec_{}_kernel_map[] = {{\n", name);
  for (const std::string& s : spans) out += s;
  // An array needs at least one element. The descriptor still gets spans.size(), here 0, so this
  // filler is not counted.
  if (spans.empty()) out += "    {0u, 0u, 0u},\n";
  out += "};\n";
  out += fmt::format("extern const KernelPatchRange rec_{}_patch_ranges[];\n", name);
  out += fmt::format("const KernelPatchRange rec_{}_patch_ranges[] = {{\n", name);
  for (const auto& [start, end] : o.patch_ranges) out += fmt::format("    {{{}, {}}},\n", hex(start), hex(end));
  if (o.patch_ranges.empty()) out += "    {0u, 0u},\n";
  out += "};\n\n";

  const std::vector<std::uint8_t>& bytes = rec.input().bytes;
  // The sum wraps modulo 2^32.
  std::uint32_t wordsum = 0;
  for (std::uint32_t w : plan.words) wordsum += w;
  // The kernel's ROM position is written as an offset from the ROM base, and as 0 without a kernel
  // region, where the subtraction would wrap. The last flag is 0 for a shared module, otherwise 1.
  out += fmt::format(
      "extern const BiosImageInfo rec_{0}_image_info;\n"
      "const BiosImageInfo rec_{0}_image_info = {{\n"
      "    {1}, {2}, {3}, {4}, {5},\n    {6}, {7}, {8},\n    \"{9}\",\n    \"{10}\",\n    {11}u, 0u}};\n\n",
      name, hex(kernel_ram), hex(kernel_ram + kernel_size), hex(kernel_size ? kernel_rom - kBiosRomPhysical : 0),
      hex(o.shell_entry_phys), hex(o.deliver_event_ret), hex(std::uint32_t(bytes.size())),
      hex(psx_crc32(bytes.data(), bytes.size())), hex(wordsum), image_sha256(bytes),
      o.image_id.empty() ? name : o.image_id, o.shared_module ? 0 : 1);
  // The bundled module uses a fixed symbol name, so only one such module can be linked into a
  // program.
  const std::string tables = o.bundled ? std::string("rec_bios_module_tables") : "rec_" + name + "_module_tables";
  out += fmt::format(
      "extern const BiosModuleTables {8};\n"
      "const BiosModuleTables {8} = {{\n"
      "    rec_{0}_bios_table, {1}u,\n    {2}, {3}, {4},\n    {5}, {6}, {7}}};\n\n",
      name, rows.size(), hex(kernel_ram), hex(kernel_ram + kernel_size), hex(kernel_rom), hex(shell_ram),
      hex(shell_size), hex(shell_rom), tables);
  // The built-in module's run entries are the runtime's; any other module
  // runs the same dispatch loop over its own table.
  std::string run = "rec_bios_module_run", run_until = "rec_bios_module_run_until";
  if (!o.bundled) {
    run = "rec_" + name + "_run";
    run_until = "rec_" + name + "_run_until";
    // The plain run entry passes 0 as its stop address; both entries hand this module's own tables
    // to the dispatcher.
    out += fmt::format(
        "void {0}(GuestContext* ctx, uint32_t pc) {{ rec_bios_dispatch({2}, ctx, pc, 0); }}\n"
        "void {1}(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {{ rec_bios_dispatch({2}, ctx, pc, stop_pc); "
        "}}\n\n",
        run, run_until, tables);
  }
  out += fmt::format(
      "extern const BiosBackend rec_{0}_backend;\n"
      "const BiosBackend rec_{0}_backend = {{\n"
      "    &rec_{0}_image_info, &{3}, &{4},\n"
      "    rec_{0}_kernel_map, {1}u,\n"
      "    rec_{0}_patch_ranges, {2}u}};\n",
      name, spans.size(), o.patch_ranges.size(), run, run_until);

  if (o.shared_module) {
    // The emitted init reads the callback block's size from its first eight bytes. A null pointer
    // leaves the size 0, so it is refused like a block of 191 bytes; 192 or more is accepted.
    // Nothing is stored on refusal.
    out += fmt::format(
        "\n// Exports of a BIOS module library.\n"
        "const void* rec_{0}_host_services = nullptr;\n"
        "const void* rec_{0}_host_callbacks = nullptr;\n"
        "extern \"C\" {{\n"
        "[[gnu::visibility(\"default\")]] uint32_t psx_bios_module_abi() {{ return {1}; }}\n"
        "[[gnu::visibility(\"default\")]] uint32_t psx_bios_module_codegen_hash() {{ return {2}; }}\n"
        "[[gnu::visibility(\"default\")]] int32_t psx_bios_module_init(const void* services, const void* callbacks) "
        "{{\n"
        "  uint64_t size = 0;\n"
        "  if (callbacks) std::memcpy(&size, callbacks, sizeof size);\n"
        "  if (size < {3}u) return 0;\n"
        "  rec_{0}_host_services = services;\n"
        "  rec_{0}_host_callbacks = callbacks;\n"
        "  return 1;\n"
        "}}\n"
        "[[gnu::visibility(\"default\")]] const BiosBackend* psx_bios_module_backend() {{ return &rec_{0}_backend; }}\n"
        "}}\n",
        name, hex(kModuleAbi), hex(kCodegenHash), kHostCallbacksSize);
  } else if (o.bundled) {
    out += fmt::format(
        "\n// The built-in backend list.\n"
        "extern const BiosBackend* const rec_bios_bundled_backends[] = {{&rec_{0}_backend}};\n"
        "extern const uint32_t rec_bios_bundled_backend_count = 1;\n",
        name);
  }
}

// Builds the inside of a braced initialiser, with a separator before each byte but the first:
// 0x01, 0xAB.
std::string image_digest_initialiser(const ProgramPlan& plan) {
  std::string out;
  for (std::uint8_t b : plan.image_digest) out += fmt::format("{}0x{:02X}", out.empty() ? "" : ", ", b);
  return out;
}

// Resume labels need no stubs here: their rows name the function itself and carry the label as
// data. A shared body instead gets one wrapper per entry, which records that entry as the current
// function and passes it on as an argument.
void emit_game(const Recompiler& rec, std::string& out) {
  const ProgramPlan& plan = rec.plan();
  const std::string& name = rec.options().name;
  std::vector<Row> rows;
  out += "namespace {\n\n// Entry wrappers of shared bodies.\n";
  for (std::size_t i = 0; i < plan.functions.size(); ++i) {
    const FunctionPlan& f = plan.functions[i];
    if (f.shared_body) {
      for (std::uint32_t e : f.entries) {
        const std::string wrapper = entry_wrapper_symbol(rec, e);
        out += fmt::format("void {}(GuestContext* ctx) {{\n  psx_exec_current_function = {};\n  {}(ctx, {});\n}}\n",
                           wrapper, hex(e), function_symbol(rec, f), hex(e));
        rows.push_back({e, 0, wrapper, 0, i});
      }
      continue;
    }
    rows.push_back({f.start, 0, function_symbol(rec, f), 0, i});
    for (std::uint32_t l : f.labels) rows.push_back({l, 1, function_symbol(rec, f), l, i});
  }
  out += "\n}  // namespace\n\n";
  keep_first_per_key(rows);

  // One code range per function entry, in entry order; resume points use their function's.
  std::vector<std::uint32_t> range_of_function(plan.functions.size(), 0);
  std::vector<std::uint32_t> range_of_row(rows.size(), 0);
  std::string ranges;
  std::uint32_t range_count = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Entries are numbered in this first pass. Resume rows wait for the second, so a label sorted
    // ahead of its function's start still finds the range.
    if (rows[i].resume != 0) continue;
    const FunctionPlan& f = plan.functions[rows[i].function];
    // Each entry of a shared body gets its own range line, starting at the stretch rather than at
    // the entry. Such functions have no resume rows, so their range need not be remembered per
    // function.
    const std::uint32_t start = f.shared_body ? f.stretch_start : f.start;
    ranges += fmt::format("    {{{}, {}}},\n", hex(start), hex(f.end - start));
    if (!f.shared_body) range_of_function[rows[i].function] = range_count;
    range_of_row[i] = range_count++;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].resume != 0) range_of_row[i] = range_of_function[rows[i].function];
  }
  out += fmt::format("extern const GameCodeRange rec_{}_code_ranges[];\n", name);
  out += fmt::format("const GameCodeRange rec_{}_code_ranges[] = {{\n{}}};\n\n", name, ranges);
  out += fmt::format("extern const GameEntry rec_{}_entries[];\n", name);
  out += fmt::format("const GameEntry rec_{}_entries[] = {{\n", name);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += fmt::format("{{0x{:X}, 0x{:X}, {}, 1, {}}},\n", rows[i].key, rows[i].resume, range_of_row[i], rows[i].host);
  }
  out += "};\n\n";

  // Text index: one slot per word from the window base to the last entry.
  const std::uint32_t base = plan.load_address;
  const std::uint32_t last = rows.empty() ? base : rows.back().key;
  // Both ends are included: base 0x80010000 and last 0x80010010 give 0x10 / 4 + 1 = 5 slots.
  // Without rows last equals base, leaving one empty slot.
  const std::uint32_t slots = (last - base) / 4 + 1;
  // Slots hold the row number plus one in 16 bits, so 0xFFFF rows is the most that fits.
  if (rows.size() > 0xFFFF) throw std::runtime_error("more game entries than the text index can number");
  std::vector<std::uint16_t> index(slots, 0);
  // The added one keeps 0 free to mean no entry at that word. Keys must be at or above the load
  // address, as the subtraction is unsigned and the index unchecked.
  for (std::size_t i = 0; i < rows.size(); ++i) index[(rows[i].key - base) / 4] = static_cast<std::uint16_t>(i + 1);
  out += fmt::format("extern const uint16_t rec_{}_text_index[];\n", name);
  out += fmt::format("const uint16_t rec_{}_text_index[] = {{", name);
  for (std::uint32_t i = 0; i < slots; ++i) out += fmt::format("{}{}", i % 24 == 0 ? "\n    " : " ", index[i]) + ",";
  out += "\n};\n\n";
  // The descriptor's name does not contain the module name, so a program can link only one game
  // module this way.
  out += fmt::format(
      "extern const GameModuleTables rec_game_module;\n"
      "const GameModuleTables rec_game_module = {{\n"
      "    {4}, {5},\n    rec_{0}_entries, {1}u, rec_{0}_code_ranges, {2}u,\n    rec_{0}_text_index, {3}u,\n"
      "    {{{6}}},\n    \"{0}\"}};\n",
      name, rows.size(), range_count, slots, hex(base & 0x1FFFFFFF), hex(std::uint32_t(plan.words.size() * 4)),
      image_digest_initialiser(plan));
}

}  // namespace

std::string emit_tables(const Recompiler& rec) {
  std::string out;
  if (rec.options().profile == Profile::kBios) {
    emit_bios(rec, out);
  } else {
    emit_game(rec, out);
  }
  // The lambda runs during static initialisation of the emitted unit and sets the mode flag as a
  // side effect; the constant exists only to trigger it, hence maybe_unused.
  out += fmt::format(
      "\n// Translated code of this module is continuation-passing.\n"
      "namespace {{\n[[maybe_unused]] const bool rec_{}_initialised = [] {{\n  rec_cps_mode = 1;\n  return "
      "true;\n}}();\n}}  // namespace\n",
      rec.options().name);
  return out;
}

}  // namespace VarnlodeV4
