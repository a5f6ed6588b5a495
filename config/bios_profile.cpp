// BIOS profile reader: the image, its load facts and the recompiler's facts
// about the BIOS code. A profile describes an image, never a preference.
#include "config/bios_profile.h"

#include <fmt/format.h>

#include <string>

#include "config/config_parse.h"
#include "config/game_defaults_keys.h"
#include "platform/file_lookup.h"
#include "text/toml_parse.h"

namespace {

// What the section readers share: the file's name for messages and the folder that relative paths
// are resolved against.
struct ProfileReading {
  std::string path;  // the profile's absolute path, first in most messages
  std::filesystem::path project_root;
};

// The fallback stands in for an absent key alone; a key that is present goes through
// config_toml_hex, whatever its value.
uint32_t hex_key_or(const toml::value& table, const std::string& key, std::string_view field, uint32_t fallback) {
  return config_toml_find(table, key) ? config_toml_hex(table, key, field) : fallback;
}

// The key is required: toml::find throws without it, and as_integer throws on another type. TOML
// integers have 64 bits, of which the low 32 are kept, so 4294967295 becomes -1.
int32_t low_32_bits(const toml::value& table, const std::string& key) {
  return static_cast<int32_t>(toml::find(table, key).as_integer());
}

// A value of another type makes as_string throw; it is not replaced by the fallback.
std::string text_or(const toml::value& table, const char* key, std::string fallback) {
  const toml::value* value = config_toml_find(table, key);
  return value ? value->as_string().str : fallback;
}

// The file name of the image value as written, less ".bin" or ".exe".
std::string default_out_stem(const std::string& image_value) {
  // Both separators count, because the value is taken as written in the file: "bios\\KERNEL.BIN"
  // gives "KERNEL".
  const size_t slash = image_value.find_last_of("/\\");
  return config_strip_image_suffix(slash == std::string::npos ? image_value : image_value.substr(slash + 1));
}

toml::value parse_profile(const std::filesystem::path& path) {
  try {
    return toml_parse_file(path);
  } catch (const toml::syntax_error& error) {
    // Wrapped so that the message names the file in the same form as the other refusals. Other
    // kinds of exception are not caught here.
    throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path.string(), error.what()));
  }
}

// Hands back the image value as written, because read_recompiler derives the default output stem
// from it. It must therefore run before read_recompiler.
void read_program(const toml::value& program, const ProfileReading& reading, BiosProfile& profile,
                  std::string& image_value) {
  profile.program_name = toml::find<std::string>(program, "name");
  profile.program_id = text_or(program, "id", "");
  // 'rom' wins when both keys are present.
  const toml::value* image = config_toml_find(program, "rom");
  if (!image) image = config_toml_find(program, "exe");
  // The code after this relies on config_refuse not returning, since it dereferences the pointer
  // just tested. The other refusals of missing keys rely on it too.
  if (!image) config_refuse(fmt::format("{}: [program] missing 'rom' or 'exe' field", reading.path));
  image_value = image->as_string().str;
  // The value is first made a full path under the project root, and then matched against the files
  // that are really there.
  profile.image_path = shell_find_file_nocase(config_resolve_project_path(image_value, reading.project_root));
  profile.load_address = config_toml_hex(program, "load_address", "program.load_address");
  // Without its own key the entry point is the load address, which must have been read by then.
  profile.entry_pc = hex_key_or(program, "entry_pc", "program.entry_pc", profile.load_address);
  profile.text_size = config_toml_hex(program, "text_size", "program.text_size");
  if (const toml::value* details = config_toml_find(program, "image")) {
    // Called for its type check: it throws when `image` is not a table, and the result is not
    // needed.
    details->as_table();
    profile.image_sha256 = text_or(*details, "sha256", "");
    if (const toml::value* value = config_toml_find(*details, "redistributable"))
      profile.image_redistributable = value->as_boolean() ? 1 : 0;
  }
}

// Both arrays are optional, and their entries are appended in file order. Of the keys in a vector
// entry, table_ram_addr is the one with a default, 0.
void read_vectors_and_aliases(const toml::value& recompiler, BiosProfile& profile) {
  if (const toml::value* vectors = config_toml_find(recompiler, "bios_vectors")) {
    for (const toml::value& entry : vectors->as_array()) {
      BiosVectorEntry vector;
      vector.ram_addr = config_toml_hex(entry, "ram_addr", "bios_vectors.ram_addr");
      vector.index_reg = low_32_bits(entry, "index_reg");
      vector.table_rom_addr = config_toml_hex(entry, "table_rom_addr", "bios_vectors.table_rom_addr");
      vector.table_count = low_32_bits(entry, "table_count");
      vector.table_ram_addr = hex_key_or(entry, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
      profile.bios_vectors.push_back(vector);
    }
  }
  if (const toml::value* aliases = config_toml_find(recompiler, "bios_aliases")) {
    for (const toml::value& entry : aliases->as_array()) {
      profile.bios_aliases.push_back({config_toml_hex(entry, "ram_addr", "bios_aliases.ram_addr"),
                                      config_toml_hex(entry, "target_key", "bios_aliases.target_key")});
    }
  }
}

void read_address_model(const toml::value& recompiler, const ProfileReading& reading, BiosProfile& profile) {
  const toml::value* model = config_toml_find(recompiler, "address_model");
  if (!model) return;
  model->as_table();
  // The mask is checked but not stored: a profile may leave it out, but may not ask for another
  // one. This mask clears the top three address bits, so 0xBFC00000 and 0x9FC00000 both become
  // 0x1FC00000.
  if (config_toml_find(*model, "normalize_mask") &&
      config_toml_hex(*model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
    config_refuse(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", reading.path));
  const toml::value* copies = config_toml_find(*model, "copy");
  if (!copies) return;
  for (const toml::value& entry : copies->as_array()) {
    AddressCopyRegion region;
    region.name = toml::find<std::string>(entry, "name");
    region.rom_lo = config_toml_hex(entry, "rom_lo", "address_model.copy.rom_lo");
    region.rom_hi = config_toml_hex(entry, "rom_hi", "address_model.copy.rom_hi");
    region.ram_lo = config_toml_hex(entry, "ram_lo", "address_model.copy.ram_lo");
    region.runtime_base = config_toml_hex(entry, "runtime_base", "address_model.copy.runtime_base");
    const std::string dispatch = toml::find<std::string>(entry, "dispatch_key");
    // Other words are refused here, so the test below can treat everything but "ram" as "rom".
    if (dispatch != "ram" && dispatch != "rom")
      config_refuse(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'",
                                reading.path, region.name, dispatch));
    region.dispatch_from_ram = dispatch == "ram" ? 1 : 0;
    // Without the key the region keeps its default of 0.
    if (const toml::value* bless = config_toml_find(entry, "kernel_bless"))
      region.kernel_bless = bless->as_boolean() ? 1 : 0;
    profile.copy_regions.push_back(std::move(region));
  }
}

void read_install_slots(const toml::value& recompiler, const ProfileReading& reading, BiosProfile& profile) {
  const toml::value* slots = config_toml_find(recompiler, "install_slots");
  if (!slots) return;
  for (const toml::value& entry : slots->as_array()) {
    InstallSlot slot;
    slot.ram_addr = config_toml_hex(entry, "ram_addr", "install_slots.ram_addr");
    // The slot's own default of 0x10 serves as the fallback. `resume` works the same way: without
    // the key it stays jalr.
    slot.len = hex_key_or(entry, "len", "install_slots.len", slot.len);
    if (const toml::value* resume = config_toml_find(entry, "resume")) {
      const std::string& word = resume->as_string().str;
      if (word == "jalr") {
        slot.resume = InstallSlotResume::jalr;
      } else if (word == "fallthrough") {
        slot.resume = InstallSlotResume::fallthrough;
      } else if (word == "none") {
        slot.resume = InstallSlotResume::none;
      } else {
        // The slot's address is in the message because slots have no name; ram_addr is read first
        // and is known here.
        config_refuse(
            fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'",
                        reading.path, slot.ram_addr, word));
      }
    }
    profile.install_slots.push_back(slot);
  }
}

void read_recompiler(const toml::value& root, const ProfileReading& reading, BiosProfile& profile,
                     const std::string& image_value) {
  const toml::value* recompiler = config_toml_find(root, "recompiler");
  if (!recompiler) config_refuse(fmt::format("{}: missing [recompiler] block", reading.path));
  const toml::value* seeds = config_toml_find(*recompiler, "seeds");
  if (!seeds) config_refuse(fmt::format("{}: [recompiler] missing 'seeds' field", reading.path));
  // The seeds path is required and resolved against the project root, as is the output folder,
  // which becomes "generated" under that root when not given.
  profile.seeds_path = config_resolve_project_path(seeds->as_string().str, reading.project_root);
  profile.out_dir_path =
      config_resolve_project_path(text_or(*recompiler, "out_dir", "generated"), reading.project_root);
  // BiosProfile starts with strict at 1, so a profile has to switch it off explicitly.
  if (const toml::value* strict = config_toml_find(*recompiler, "strict"))
    profile.strict = strict->as_boolean() ? 1 : 0;
  // For an image value of "bios/KERNEL.BIN" without an out_stem key, the stem is "KERNEL".
  profile.out_stem = text_or(*recompiler, "out_stem", default_out_stem(image_value));
  read_vectors_and_aliases(*recompiler, profile);
  read_address_model(*recompiler, reading, profile);
  read_install_slots(*recompiler, reading, profile);
  // An absent table and an absent key come to the same: the address stays 0.
  if (const toml::value* exports = config_toml_find(*recompiler, "runtime_exports")) {
    exports->as_table();
    profile.shell_entry_phys = hex_key_or(*exports, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
    profile.deliver_event_ret = hex_key_or(*exports, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
  }
}

}  // namespace

// The order matters. The path is made absolute first because messages and the project root search
// use it, and existence is checked before parsing so that a missing file gets its own message. The
// root must be known before the sections are read, since they resolve paths against it.
BiosProfile config_load_bios_profile(const std::filesystem::path& path) {
  BiosProfile profile;
  profile.profile_path = std::filesystem::absolute(path);
  ProfileReading reading{profile.profile_path.string(), {}};
  if (!config_entry_exists(profile.profile_path)) config_refuse(fmt::format("config file not found: {}", reading.path));
  profile.project_root = reading.project_root = config_find_project_root(profile.profile_path);
  const toml::value root = parse_profile(profile.profile_path);
  // Refused, not ignored, so that options put in the wrong file do not go unnoticed.
  if (config_toml_find(root, "runtime"))
    config_refuse(fmt::format(
        "{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime options belong "
        "in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
        "shell_entry_phys enables the boot-skip, deliver_event_ret enables the kernel-call HLE tier.)",
        reading.path));
  // [game] is accepted as another name for [program] and is looked at when [program] is absent.
  const toml::value* program = config_toml_find(root, "program");
  if (!program) program = config_toml_find(root, "game");
  if (!program) config_refuse(fmt::format("{}: missing [program] (or [game]) block", reading.path));
  std::string image_value;
  read_program(*program, reading, profile, image_value);
  read_recompiler(root, reading, profile, image_value);
  return profile;
}
