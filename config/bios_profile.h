// A BIOS profile: which BIOS image the recompiler translates and the facts
// about its code that the translation needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One dispatch vector of the BIOS: the code at ram_addr jumps through a table
// indexed by a register.
struct BiosVectorEntry {
  uint32_t ram_addr = 0;
  int32_t index_reg = 0;
  uint32_t table_rom_addr = 0;
  int32_t table_count = 0;
  uint32_t table_ram_addr = 0;
};

struct BiosAliasEntry {
  uint32_t ram_addr = 0;
  uint32_t target_key = 0;
};

// A range copied from ROM to RAM at boot; code in it is dispatched by its RAM
// or its ROM address.
struct AddressCopyRegion {
  std::string name;
  uint32_t rom_lo = 0;
  uint32_t rom_hi = 0;
  uint32_t ram_lo = 0;
  uint32_t runtime_base = 0;
  uint8_t dispatch_from_ram = 0;
  uint8_t kernel_bless = 0;
};

enum class InstallSlotResume : int32_t { jalr = 0, fallthrough = 1, none = 2 };

struct InstallSlot {
  uint32_t ram_addr = 0;
  uint32_t len = 0x10;
  InstallSlotResume resume = InstallSlotResume::jalr;
};

struct BiosProfile {
  std::filesystem::path profile_path;
  std::filesystem::path project_root;
  std::string program_name;
  std::string program_id;
  std::filesystem::path image_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  std::string image_sha256;
  uint8_t image_redistributable = 0;
  std::filesystem::path seeds_path;
  std::filesystem::path out_dir_path;
  uint8_t strict = 1;
  std::string out_stem;
  std::vector<BiosVectorEntry> bios_vectors;
  std::vector<BiosAliasEntry> bios_aliases;
  std::vector<AddressCopyRegion> copy_regions;
  std::vector<InstallSlot> install_slots;
  uint32_t shell_entry_phys = 0;
  uint32_t deliver_event_ret = 0;
};

// Reads a BIOS profile; throws std::runtime_error whose text names the file
// (toml11's own errors pass through unchanged).
BiosProfile config_load_bios_profile(const std::filesystem::path& path);
