// Built-in resolvers and media preparers, registered by id.
#include "modpkg/modpkg_internal.h"

namespace VarnlodeV4 {

namespace {

// Built on first use, so static initialisers elsewhere can register whatever order they run in.
std::map<std::string, ModBuiltinResolver>& resolver_registry() {
  static std::map<std::string, ModBuiltinResolver> registry;
  return registry;
}

std::map<std::string, ModMediaPreparer>& preparer_registry() {
  static std::map<std::string, ModMediaPreparer> registry;
  return registry;
}

}  // namespace

bool mods_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
  if (!mods_is_valid_id(id) || !resolver) return false;
  // The first registration of an id stays; a second one returns false and changes nothing.
  return resolver_registry().emplace(id, std::move(resolver)).second;
}

// Map entries do not move, so the pointer outlives later registrations but not
// mods_clear_builtin_resolvers.
const ModBuiltinResolver* mods_find_builtin_resolver(const std::string& id) {
  const auto found = resolver_registry().find(id);
  return found == resolver_registry().end() ? nullptr : &found->second;
}

void mods_clear_builtin_resolvers() { resolver_registry().clear(); }

// A primary callable is required, while alternate may be empty and is stored as given. A duplicate
// id is refused as for resolvers.
bool mods_register_media_preparer(const std::string& id, ModMediaCallable primary, ModMediaCallable alternate) {
  if (!mods_is_valid_id(id) || !primary) return false;
  return preparer_registry().emplace(id, ModMediaPreparer{std::move(primary), std::move(alternate)}).second;
}

const ModMediaPreparer* mods_find_media_preparer(const std::string& id) {
  const auto found = preparer_registry().find(id);
  return found == preparer_registry().end() ? nullptr : &found->second;
}

}  // namespace VarnlodeV4
