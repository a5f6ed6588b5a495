// Stand-ins for the mod runtime's start-up until it lands. The runtime starts
// with no mods, so every session launches as the disc is (and the calls from
// below get core/hooks/mods.cpp's answers of a session without mods).
#include "modrt/modrt.h"

bool mod_startup(const std::filesystem::path&, const std::string&, uint32_t, const std::filesystem::path&,
                 std::string&) {
  return true;
}
bool mod_session_start(const std::filesystem::path&, std::string&, int) { return true; }
void mod_boot_activate() {}
// No translation tables are read until the runtime exists.
void xlate_init(const std::filesystem::path&, const std::string&) {}
void xlate_set_language(const std::string&) {}
