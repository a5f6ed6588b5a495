// The trusted plugin registry: lifecycle callbacks and guest hooks by id.
#include "modpkg/builtin_internal.h"
#include "modpkg/modpkg_internal.h"

namespace VarnlodeV4 {

namespace {

// Function-local static: created on first use, destroyed at exit.
std::map<std::string, ModPluginEntry>& plugin_registry() {
  // A registration made from another file's static initializer finds the map already built.
  // std::map does not move its entries, so pointers and references to them survive later
  // registrations.
  static std::map<std::string, ModPluginEntry> registry;
  return registry;
}

// Shared by the three lifecycle setters; the member pointer picks the callback to fill. Id and
// callback are checked before operator[], so a refused call leaves no empty entry behind.
template <typename Callback>
bool set_slot(const std::string& id, Callback callback, Callback ModPluginEntry::*slot) {
  if (!mods_is_valid_id(id) || !callback) return false;
  ModPluginEntry& entry = plugin_registry()[id];
  if (entry.*slot) return false;  // the first registration stays
  entry.*slot = callback;
  return true;
}

// Takes a before callback, an override or both.
bool add_entry_hook(const std::string& id, uint32_t address, ModHookCallback before, ModOverrideCallback override_cb) {
  if (!mods_is_valid_id(id) || (!before && !override_cb) || address == 0) return false;
  ModPluginEntry& entry = plugin_registry()[id];
  // Addresses are compared without their top three bits, so 0x80010000 and 0xA0010000 count as the
  // same place. Only this plugin's hooks are searched; another id may hook the same address. The
  // stored address keeps the form it was given in.
  for (const ModEntryHookSpec& spec : entry.entry_hooks)
    if ((spec.address & 0x1FFFFFFF) == (address & 0x1FFFFFFF)) return false;
  entry.entry_hooks.push_back({address, before, override_cb});
  return true;
}

// Looks up without operator[], so asking about an unknown id does not create an entry. The pointer
// holds until the registry is cleared.
const ModPluginEntry* find_entry(const std::string& id) {
  const auto found = plugin_registry().find(id);
  return found == plugin_registry().end() ? nullptr : &found->second;
}

}  // namespace

bool mods_plugin_set_boot(const std::string& id, ModBootCallback callback) {
  return set_slot(id, callback, &ModPluginEntry::boot);
}
bool mods_plugin_set_vblank(const std::string& id, ModPluginCallback callback) {
  return set_slot(id, callback, &ModPluginEntry::vblank);
}
bool mods_plugin_set_restore(const std::string& id, ModPluginCallback callback) {
  return set_slot(id, callback, &ModPluginEntry::restore);
}

// The null test must come first, because building a std::string from a null pointer is undefined.
bool mods_register_boot_callback(const char* id, ModBootCallback callback) {
  return id && mods_plugin_set_boot(id, callback);
}
bool mods_register_vblank_callback(const char* id, ModPluginCallback callback) {
  return id && mods_plugin_set_vblank(id, callback);
}
bool mods_register_restore_callback(const char* id, ModPluginCallback callback) {
  return id && mods_plugin_set_restore(id, callback);
}

// The callback is tested here as well, so a null one is refused before add_entry_hook is called.
bool mods_plugin_add_entry_before(const std::string& id, uint32_t address, ModHookCallback callback) {
  return callback && add_entry_hook(id, address, callback, nullptr);
}

bool mods_plugin_add_entry_override(const std::string& id, uint32_t address, ModOverrideCallback callback) {
  return callback && add_entry_hook(id, address, nullptr, callback);
}

bool mods_plugin_add_replacement_hook(const std::string& id, uint32_t address, ModHookCallback function) {
  if (!mods_is_valid_id(id) || !function) return false;
  // The upper bound on address is needed because the mask would otherwise let 0xCF000000 through
  // as 0x0F000000. 0x8F000010 and 0xAF000010 both pass and become 0x0F000010.
  const uint32_t physical = address & 0x1FFFFFFF;
  // Host functions live in a physical window that no console hardware uses.
  if (address > 0xBFFFFFFF || address % 4 != 0 || physical < 0x0F000000 || physical > 0x0FFFFFFF) return false;
  // Unlike entry hooks, a replacement address is unique across all plugins, so every entry is
  // searched.
  for (const auto& [other_id, entry] : plugin_registry())
    for (const ModReplacementHookSpec& spec : entry.replacement_hooks)
      if (spec.address == physical) return false;
  plugin_registry()[id].replacement_hooks.push_back({physical, function, nullptr});
  return true;
}

bool mods_plugin_add_instruction_hook(const std::string& id, uint32_t address, uint32_t instruction,
                                      ModHookCallback callback) {
  if (!mods_is_valid_id(id) || !callback) return false;
  // The hook must fall on a word boundary in the first 8 MiB of physical addresses: 0x807FFFFC
  // becomes 0x7FFFFC and passes, while 0x80800000 is refused. The masked address is what gets
  // stored.
  const uint32_t physical = address & 0x1FFFFFFC;
  if (address % 4 != 0 || address >= 0xC0000000 || physical >= 0x800000) return false;
  ModPluginEntry& entry = plugin_registry()[id];
  // A plugin may hook an instruction address once; hooks of other plugins are not compared.
  for (const ModInstructionHookSpec& spec : entry.instruction_hooks)
    if (spec.address == physical) return false;
  entry.instruction_hooks.push_back({physical, instruction, callback});
  return true;
}

// Creates an empty entry when the id is new, without checking the id. The reference stays valid
// until mods_clear_plugin_registry.
ModPluginEntry& mods_plugin_entry(const std::string& id) { return plugin_registry()[id]; }

bool mods_plugin_registered(const std::string& id) {
  (void)mods_builtin_plugins_registered();
  // An entry alone is not enough: one made through mods_plugin_entry and left empty does not count
  // as registered.
  const ModPluginEntry* entry = find_entry(id);
  return entry && (entry->restore || entry->boot || entry->vblank || !entry->entry_hooks.empty() ||
                   !entry->replacement_hooks.empty() || !entry->instruction_hooks.empty());
}

// Returns a copy, so the caller can keep the list while hooks are added or the registry is
// cleared. An unknown id gives an empty list; the two getters below work the same way.
std::vector<ModEntryHookSpec> mods_plugin_entry_hooks(const std::string& id) {
  const ModPluginEntry* entry = find_entry(id);
  return entry ? entry->entry_hooks : std::vector<ModEntryHookSpec>();
}

std::vector<ModReplacementHookSpec> mods_plugin_replacement_hooks(const std::string& id) {
  const ModPluginEntry* entry = find_entry(id);
  return entry ? entry->replacement_hooks : std::vector<ModReplacementHookSpec>();
}

std::vector<ModInstructionHookSpec> mods_plugin_instruction_hooks(const std::string& id) {
  const ModPluginEntry* entry = find_entry(id);
  return entry ? entry->instruction_hooks : std::vector<ModInstructionHookSpec>();
}

// An unknown id or an unset callback is silently skipped, so callers need not ask first; vblank
// and restore behave alike.
void mods_plugin_on_boot(const std::string& id) {
  const ModPluginEntry* entry = find_entry(id);
  if (entry && entry->boot) entry->boot();
}

void mods_plugin_on_vblank(const std::string& id) {
  const ModPluginEntry* entry = find_entry(id);
  if (entry && entry->vblank) entry->vblank();
}

void mods_plugin_on_restore(const std::string& id) {
  const ModPluginEntry* entry = find_entry(id);
  if (entry && entry->restore) entry->restore();
}

std::vector<std::string> mods_registered_plugin_ids() {
  (void)mods_builtin_plugins_registered();  // keeps the built-in appliers linked in
  std::vector<std::string> ids;
  // The map is sorted by id, so the ids come out in that order whatever the order of registration.
  for (const auto& [id, entry] : plugin_registry())
    if (entry.boot || entry.vblank || !entry.entry_hooks.empty() || !entry.replacement_hooks.empty()) ids.push_back(id);
  return ids;
}

// Ends the life of every entry, so references from mods_plugin_entry must not be used afterwards.
void mods_clear_plugin_registry() { plugin_registry().clear(); }

}  // namespace VarnlodeV4
