// Selected patches into writes: filtering, order and the byte encodings.
#include <algorithm>

#include "modpkg/modpkg_internal.h"
#include "modpkg/plan_internal.h"

namespace VarnlodeV4 {

namespace {

// Turns the patches of one package into ModWrite entries of the plan. mods_encode_patches keeps
// the patches whose feature is on and whose conditions hold, sorts them by their order field, and
// builds each write in one of three forms: sparse pieces, a guard copy with an option's number
// placed in it, or fixed bytes. Option values arrive as text and pass through encoded_value, which
// parses, adds and checks the range before a byte is placed. A value that cannot be encoded leaves
// a line in plan.messages and no write.
bool when_integer_holds(const ModPackage& package, const ModSelection& selection, const ModPatch& patch) {
  int64_t v = 0;
  // Text that is no integer fails the condition for every operator, kModOpNe included, so the
  // patch is left out.
  if (!mods_parse_integer(mods_option_value(package, selection, patch.feature, patch.when_integer_option), &v))
    return false;
  const int64_t x = patch.when_integer_value;
  switch (patch.when_integer_op) {
    case kModOpEq: return v == x;
    case kModOpNe: return v != x;
    case kModOpLt: return v < x;
    case kModOpLe: return v <= x;
    case kModOpGt: return v > x;
    case kModOpGe: return v >= x;
    default: return false;
  }
}

// The feature must exist and be on, the conditions must match, and an integer condition, when
// there is one, must hold.
bool patch_selected(const ModPackage& package, const ModSelection& selection, const ModPatch& patch) {
  const ModFeature* feature = mods_find_feature(package.features, patch.feature);
  if (!feature || !mods_feature_effectively_on(*feature, selection)) return false;
  if (!mods_conditions_match(package, selection, patch.feature, patch.conditions)) return false;
  return !patch.has_when_integer || when_integer_holds(package, selection, patch);
}

// The option's value plus the addend, inside the encoding's range.
bool encoded_value(const std::string& text, int64_t addend, uint32_t encoding, uint64_t* out) {
  int64_t t = 0;
  int64_t v = 0;
  // The checked addition refuses a sum outside int64_t, where plain signed overflow would be
  // undefined.
  if (!mods_parse_integer(text, &t) || __builtin_add_overflow(t, addend, &v)) return false;
  // Negative sums go first, because the cast would turn -1 into 2^64-1. Text "12" with addend -12
  // gives 0 and passes; with addend -13 it is refused.
  if (v < 0 || static_cast<uint64_t>(v) > mods_encoding_max(encoding)) return false;
  *out = static_cast<uint64_t>(v);
  return true;
}

// The little-endian bytes of v, or the LUI and ORI immediates for the MIPS pair.
void place_value(ModBytes& bytes, uint64_t offset, uint64_t v, uint32_t encoding) {
  if (encoding == kModEncodingMipsLuiOri) {
    // Each immediate is the low half of a little-endian instruction word, so only bytes 0, 1, 4
    // and 5 change and the opcode and register bytes stay. For v = 0x80123456 they become 12 80
    // and 56 34. ORI zero-extends, so the upper half needs no carry correction.
    bytes[offset + 0] = static_cast<uint8_t>(v >> 16);
    bytes[offset + 1] = static_cast<uint8_t>(v >> 24);
    bytes[offset + 4] = static_cast<uint8_t>(v);
    bytes[offset + 5] = static_cast<uint8_t>(v >> 8);
    return;
  }
  // In an encoding two bytes wide, 0x1234 is stored as 34 12.
  for (uint32_t i = 0; i < mods_encoding_width(encoding); ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Returns false when the patch needs no write or its value cannot be encoded; only the second case
// leaves a message.
bool replace_from_write(const ModPackage& package, const ModSelection& selection, const ModPatch& patch,
                        ModWrite& write, ModPlan& plan) {
  const std::string text = mods_option_value(package, selection, patch.feature, patch.replace_from_option);
  const ModOption* option = mods_find_option(package.options, patch.feature, patch.replace_from_option);
  // The comparison is on the text, before any parsing or addend.
  if (patch.replace_from_omit_when_default && option && text == option->default_value) return false;
  uint64_t v = 0;
  if (!encoded_value(text, patch.replace_from_addend, patch.replace_from_encoding, &v)) {
    plan.messages.push_back(package.id + "/" + patch.feature + ": could not encode replace_from option " +
                            patch.replace_from_option);
    return false;
  }
  // Starting from the guard keeps the bytes around the number and gives the replacement the
  // guard's length, which well_formed demands.
  write.replacement = patch.expected;
  // The MIPS pair is placed from the start of the guard, so replace_from_offset has no effect on
  // it.
  const uint64_t offset = patch.replace_from_encoding == kModEncodingMipsLuiOri ? 0 : patch.replace_from_offset;
  place_value(write.replacement, offset, v, patch.replace_from_encoding);
  // A result equal to the guard is normally dropped. With omit_when_default set it stays a write,
  // so it still takes part in the collision checks.
  return write.replacement != patch.expected || patch.replace_from_omit_when_default;
}

// The range must lie inside patch.expected, since std::equal reads length bytes from offset there.
void add_piece_if_changed(const ModPatch& patch, std::vector<ModWritePiece>& pieces, uint64_t offset,
                          const uint8_t* bytes, size_t length) {
  if (std::equal(bytes, bytes + length, patch.expected.begin() + static_cast<std::ptrdiff_t>(offset))) return;
  pieces.push_back({offset, ModBytes(bytes, bytes + length)});
}

// One field that fails to encode abandons the whole patch, including the pieces already gathered.
bool sparse_write(const ModPackage& package, const ModSelection& selection, const ModPatch& patch, ModWrite& write,
                  ModPlan& plan) {
  std::vector<ModWritePiece> pieces;
  for (const ModPatchField& field : patch.fields) {
    const uint64_t offset = static_cast<uint64_t>(field.offset);
    if (!field.replace.empty()) {
      add_piece_if_changed(patch, pieces, offset, field.replace.data(), field.replace.size());
      continue;
    }
    uint64_t v = 0;
    if (!encoded_value(mods_option_value(package, selection, patch.feature, field.option), field.addend, field.encoding,
                       &v)) {
      plan.messages.push_back(package.id + "/" + patch.feature + ": could not encode sparse field option " + field.option);
      return false;
    }
    if (field.encoding == kModEncodingMipsLuiOri) {
      const uint8_t upper[2] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
      const uint8_t lower[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
      // The halves are separate pieces, so the opcode bytes between them are not claimed. Going
      // from 0x80100000 to 0x80100004 leaves only the lower piece, at offset + 4.
      add_piece_if_changed(patch, pieces, offset, upper, 2);
      add_piece_if_changed(patch, pieces, offset + 4, lower, 2);
    } else {
      uint8_t bytes[4];
      for (uint32_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
      add_piece_if_changed(patch, pieces, offset, bytes, mods_encoding_width(field.encoding));
    }
  }
  if (pieces.empty()) return false;
  // Fields may come in any order, while well_formed requires pieces with ascending offsets.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const ModWritePiece& a, const ModWritePiece& b) { return a.offset < b.offset; });
  // write.replacement stays empty; a filled pieces list is what marks a write as sparse.
  write.pieces = std::move(pieces);
  return true;
}

}  // namespace

void mods_encode_patches(const ModPackage& package, const ModSelection& selection, ModPlan& plan) {
  std::vector<const ModPatch*> selected;
  for (const ModPatch& patch : package.patches)
    if (patch_selected(package, selection, patch)) selected.push_back(&patch);
  // Patches of equal order keep their package order. This matters because mods_check_writes keeps
  // the earlier of two conflicting writes.
  std::stable_sort(selected.begin(), selected.end(),
                   [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });
  for (const ModPatch* patch : selected) {
    ModWrite write;
    write.target = patch->target;
    write.address = static_cast<uint64_t>(patch->address);
    write.expected = patch->expected;
    write.package_id = package.id;
    write.feature_id = patch->feature;
    bool keep = false;
    // Fields win over replace_from_option, and the fixed replace bytes are used only when both are
    // empty.
    if (!patch->fields.empty()) {
      keep = sparse_write(package, selection, *patch, write, plan);
    } else if (!patch->replace_from_option.empty()) {
      keep = replace_from_write(package, selection, *patch, write, plan);
    } else {
      write.replacement = patch->replace;
      keep = true;
    }
    if (keep) plan.writes.push_back(std::move(write));
  }
}

}  // namespace VarnlodeV4
