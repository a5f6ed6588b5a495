// [[patch]] entries: guards, literal, option-driven and sparse replacements.
#include <limits>
#include <toml.hpp>

#include "modpkg/manifest_internal.h"

namespace VarnlodeV4 {

namespace {

// min + addend and max + addend stay in range and fit the encoding.
bool option_range_fits(const ModOption& option, int64_t addend, uint32_t encoding) {
  int64_t low = 0;
  int64_t high = 0;
  if (__builtin_add_overflow(option.min, addend, &low) || __builtin_add_overflow(option.max, addend, &high))
    return false;
  // Adding a constant keeps the order of values, so testing the two ends is enough. A range of 0
  // to 255 with addend 1 becomes 1 to 256 and is refused by an encoding whose largest value is
  // 255.
  return low >= 0 && static_cast<uint64_t>(high) <= mods_encoding_max(encoding);
}

uint32_t read_encoding(const ModToml& table, const char* message) {
  uint32_t encoding = 0;
  if (!mods_parse_encoding(toml_string(table, "encoding"), &encoding)) manifest_fail(message);
  return encoding;
}

// Reads the form that takes its value from one integer option. It needs patch.feature, target,
// address and expected filled by manifest_read_patches, since the option lookup and the bounds are
// checked against them.
void read_replace_from(const ModPackage& package, const ModToml& entry, ModPatch& patch) {
  if (package.format_version < 2) manifest_fail("replace_from requires format_version 2");
  const ModToml& table = toml::find(entry, "replace_from");
  if (!table.is_table()) table.as_table();  // raises the library's type error
  const std::string unknown = toml_unknown_key(table, {"option", "encoding", "offset", "addend", "omit_when_default"});
  if (!unknown.empty()) manifest_fail("replace_from has unknown field: " + unknown);
  patch.replace_from_option = toml_string(table, "option");
  const std::string encoding_name = toml_string(table, "encoding");
  patch.replace_from_offset = toml_lenient_integer(table, "offset", 0);
  patch.replace_from_addend = toml_lenient_integer(table, "addend", 0);
  patch.replace_from_omit_when_default = toml_lenient_bool(table, "omit_when_default", false);
  if (patch.replace_from_offset < 0) manifest_fail("replace_from offset must not be negative");
  if (!mods_parse_encoding(encoding_name, &patch.replace_from_encoding))
    manifest_fail("replace_from encoding is unsupported");
  const bool mips = patch.replace_from_encoding == kModEncodingMipsLuiOri;
  // The form itself needs version 2, but these two extras raise the minimum to 3, so the check
  // waits until the encoding has been parsed.
  if ((mips || patch.replace_from_omit_when_default) && package.format_version < 3)
    manifest_fail("typed MIPS encodings and omit_when_default require format_version 3");
  const ModOption* option = manifest_integer_option(package, patch.feature, patch.replace_from_option);
  // Also catches an option of another type or feature, because the lookup returns null for those;
  // option is dereferenced further down.
  if (!option) manifest_fail("replace_from must reference a same-feature integer option");
  const uint64_t length = patch.expected.size();
  const uint64_t offset = static_cast<uint64_t>(patch.replace_from_offset);
  // The first comparison guards the unsigned subtraction, which would wrap for offset > length.
  // With 4 expected bytes, offset 2 leaves room for a 2-byte value and offset 3 does not.
  if (offset > length || length - offset < mods_encoding_width(patch.replace_from_encoding))
    manifest_fail("replace_from value exceeds expected byte range");
  if (!option_range_fits(*option, patch.replace_from_addend, patch.replace_from_encoding))
    manifest_fail("replace_from option range/addend does not fit encoding");
  if (mips) {
    // The value is split over two instructions of 4 bytes each, so expected must hold the complete
    // pair. The size test also has to come before the register check below, which gets a bare
    // pointer without a length.
    if (patch.target != kModTargetMainExe || patch.expected.size() != 8 || patch.replace_from_addend != 0 ||
        patch.replace_from_offset != 0 || patch.address % 4 != 0)
      manifest_fail(
          "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
          "without an addend");
    if (!mods_is_linked_lui_ori(patch.expected.data()))
      manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
  }
}

// A half-open byte range within the patch's expected bytes, end excluded.
struct CoveredRange {
  uint64_t begin;
  uint64_t end;
};

// Reads one sparse field and appends it to the patch. covered carries the ranges claimed by
// earlier fields of the same patch, so it must be shared by the calls for one patch and start
// empty for the next.
void read_field(const ModPackage& package, const ModToml& table, ModPatch& patch, std::vector<CoveredRange>& covered) {
  const std::string unknown = toml_unknown_key(table, {"offset", "replace", "option", "encoding", "addend"});
  if (!unknown.empty()) manifest_fail("sparse patch field has unknown field: " + unknown);
  ModPatchField field;
  field.offset = toml_has(table, "offset") ? toml_integer(table, "offset") : 0;
  if (field.offset < 0) manifest_fail("sparse patch field offset must not be negative");
  const bool has_replace = toml_has(table, "replace");
  const bool has_option = toml_has(table, "option");
  const bool has_encoding = toml_has(table, "encoding");
  const bool has_addend = toml_has(table, "addend");
  // A field is either literal or dynamic: replace alone, or option and encoding with an optional
  // addend. Mixed and empty fields fail here; the next check catches dynamic fields that lack one
  // of the two required keys.
  if ((has_option && has_replace) || (has_replace && (has_encoding || has_addend)) ||
      (!has_replace && !has_option && !has_encoding && !has_addend))
    manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
  if (!has_replace && (!has_option || !has_encoding)) manifest_fail("sparse dynamic field requires option and encoding");

  const uint64_t length = patch.expected.size();
  const uint64_t offset = static_cast<uint64_t>(field.offset);
  uint64_t width = 0;
  if (has_option) {
    field.option = toml_string(table, "option");
    field.encoding = read_encoding(table, "sparse dynamic field encoding is unsupported");
    field.addend = toml_lenient_integer(table, "addend", 0);
    const ModOption* option = manifest_integer_option(package, patch.feature, field.option);
    if (!option) manifest_fail("sparse dynamic field must reference a same-feature integer option");
    if (!option_range_fits(*option, field.addend, field.encoding))
      manifest_fail("sparse dynamic field option range/addend does not fit encoding");
    if (field.encoding == kModEncodingMipsLuiOri) {
      // The order of these tests matters: the chain stops before the pointer is formed unless at
      // least 8 bytes remain at offset. Alignment is tested on the sum, so a patch at address 2
      // can hold a pair at offset 2.
      const bool ok = field.addend == 0 && patch.target == kModTargetMainExe &&
                      (static_cast<uint64_t>(patch.address) + offset) % 4 == 0 && offset <= length &&
                      length - offset >= 8 && mods_is_linked_lui_ori(patch.expected.data() + offset);
      if (!ok) manifest_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    }
    width = mods_encoding_width(field.encoding);
  } else {
    if (!mods_parse_hex(toml_string(table, "replace"), &field.replace) || field.replace.empty())
      manifest_fail("sparse patch literal field must be non-empty hex");
    width = field.replace.size();
  }
  if (offset > length || length - offset < width) manifest_fail("sparse patch field exceeds expected guard");

  std::vector<CoveredRange> ranges;
  // Only the 16-bit immediates of the pair are claimed, the low half of each little-endian word. A
  // pair at offset 0 claims bytes 0-1 and 4-5, which leaves bytes 2-3 and 6-7 open to other
  // fields.
  if (has_option && field.encoding == kModEncodingMipsLuiOri)
    ranges = {{offset, offset + 2}, {offset + 4, offset + 6}};
  else
    ranges = {{offset, offset + width}};
  // Two ranges overlap when each begins before the other ends, so 0 to 2 and 2 to 4 are
  // neighbours, not a conflict. The new ranges are stored after the scan, so they are not compared
  // with themselves.
  for (const CoveredRange& range : ranges)
    for (const CoveredRange& earlier : covered)
      if (range.begin < earlier.end && earlier.begin < range.end) manifest_fail("sparse patch fields overlap");
  covered.insert(covered.end(), ranges.begin(), ranges.end());
  patch.fields.push_back(std::move(field));
}

void read_fields(const ModPackage& package, const ModToml& entry, ModPatch& patch) {
  if (package.format_version < 4) manifest_fail("sparse patch fields require format_version 4");
  const auto& fields = toml_array(entry, "fields");
  if (fields.empty()) manifest_fail("sparse patch fields must not be empty");
  std::vector<CoveredRange> covered;
  for (const ModToml& table : fields) {
    if (!table.is_table()) table.as_table();
    read_field(package, table, patch, covered);
  }
}

// Checks where the guard bytes land. The caller has already refused a negative address, which the
// cast to unsigned needs.
void check_bounds(const ModPatch& patch) {
  const uint64_t address = static_cast<uint64_t>(patch.address);
  const uint64_t length = patch.expected.size();
  if (patch.target == kModTargetMainExe) {
    // Testing address first keeps the sum small enough not to wrap. A patch may end exactly at
    // 2^32, such as address 0xFFFFFFFC with 4 bytes.
    if (address >= (1ull << 32) || address + length > (1ull << 32))
      manifest_fail("main_exe patch exceeds 32-bit guest address space");
    return;
  }
  // Raw sectors hold 2352 bytes and user data 2048. A raw patch at offset 2350 may be 2 bytes
  // long, ending at 2352, but not 3.
  const uint64_t sector = patch.target == kModTargetDiscRaw ? 2352 : 2048;
  if (address % sector + length > sector) manifest_fail("disc patch may not cross a sector boundary");
  if (address / sector >= (1ull << 32)) manifest_fail("disc patch LBA exceeds runtime index range");
}

void read_when_integer(const ModPackage& package, const ModToml& entry, ModPatch& patch) {
  if (package.format_version < 4) manifest_fail("when_integer requires format_version 4");
  const ModToml& table = toml::find(entry, "when_integer");
  if (!table.is_table()) table.as_table();
  const std::string unknown = toml_unknown_key(table, {"option", "op", "value"});
  if (!unknown.empty()) manifest_fail("when_integer has unknown field: " + unknown);
  patch.has_when_integer = 1;
  patch.when_integer_option = toml_string(table, "option");
  const std::string op = toml_string(table, "op");
  patch.when_integer_value = toml_integer(table, "value");
  // The position in this table becomes when_integer_op, which is compared with kModOpEq and
  // kModOpNe below, so the names must stay in step with those constants.
  static const char* const kOps[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  bool known = false;
  for (uint32_t i = 0; i < 6; ++i) {
    if (op == kOps[i]) {
      patch.when_integer_op = i;
      known = true;
    }
  }
  if (!known) manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
  const ModOption* option = manifest_integer_option(package, patch.feature, patch.when_integer_option);
  if (!option) manifest_fail("when_integer must reference a same-feature integer option");
  const int64_t value = patch.when_integer_value;
  if (value < option->min || value > option->max) manifest_fail("when_integer value is outside option bounds");
  if (patch.when_integer_op == kModOpEq || patch.when_integer_op == kModOpNe) {
    // Equality needs a value the option can take, that is min plus a multiple of step: with min 10
    // and step 5, 20 passes and 22 does not. The ordering operators accept values between steps.
    // Step is tested first so the remainder cannot divide by zero, and the unsigned subtraction
    // gives the right distance even across a very wide signed range.
    const bool selectable =
        option->step >= 1 &&
        (static_cast<uint64_t>(value) - static_cast<uint64_t>(option->min)) % static_cast<uint64_t>(option->step) == 0;
    if (!selectable) manifest_fail("when_integer equality value is not selectable");
  }
}

}  // namespace

void manifest_read_patches(ManifestContext& context) {
  ModPackage& package = context.package;
  if (!toml_has(context.root, "patch")) return;
  int64_t counter = 0;
  for (const ModToml& entry : toml_array(context.root, "patch")) {
    ModPatch patch;
    patch.feature = manifest_read_owner(context, entry);
    if (!manifest_has_feature(package, patch.feature)) manifest_fail("patch references unknown feature");
    const std::string target = toml_string(entry, "target");
    if (target == "main_exe") {
      patch.target = kModTargetMainExe;
      patch.address = toml_integer(entry, "address");
      if (patch.address < 0) manifest_fail("patch address is negative");
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
      patch.target = target == "disc_user" ? kModTargetDiscUser : kModTargetDiscRaw;
      patch.address = toml_integer(entry, "offset");
      if (patch.address < 0) manifest_fail("patch offset is negative");
    } else {
      manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    if (!mods_parse_hex(toml_string(entry, "expected"), &patch.expected) || patch.expected.empty())
      manifest_fail("patch expected must be non-empty hex");
    // Each bool adds 0 or 1, so the sum counts the forms present; a sum of 1 lets the final else
    // below mean fields.
    const int forms = toml_has(entry, "replace") + toml_has(entry, "replace_from") + toml_has(entry, "fields");
    if (forms != 1) manifest_fail("patch requires exactly one of replace, replace_from, or fields");
    if (toml_has(entry, "replace")) {
      if (!mods_parse_hex(toml_string(entry, "replace"), &patch.replace) || patch.replace.size() != patch.expected.size())
        manifest_fail("patch expected/replace must be equal-length non-empty hex");
    } else if (toml_has(entry, "replace_from")) {
      read_replace_from(package, entry, patch);
    } else {
      read_fields(package, entry, patch);
    }
    check_bounds(patch);
    patch.order = toml_lenient_integer(entry, "order", counter);
    mods_read_conditions(entry, package.options, patch.feature, patch.conditions, "patch");
    if (toml_has(entry, "when_integer")) read_when_integer(package, entry, patch);
    package.patches.push_back(std::move(patch));
    ++counter;
  }
}

}  // namespace VarnlodeV4
