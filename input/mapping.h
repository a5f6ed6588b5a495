// Which SDL gamepad sources press each of the 24 pad inputs: the built-in
// mapping, per-device mappings keyed by GUID text, and the input.ini file
// that holds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kSourceButton = 1;
inline constexpr uint32_t kSourceAxisPositive = 2;
inline constexpr uint32_t kSourceAxisNegative = 3;
inline constexpr int kPadInputs = 24;

struct InputSource {
  uint32_t kind;   // kSourceButton, kSourceAxisPositive or kSourceAxisNegative
  uint32_t index;  // SDL gamepad button or axis number
  bool operator==(const InputSource&) const = default;
};

struct InputMappingEntry {
  uint16_t pad_bits;    // cleared in the active-low pad word
  const char* name;     // fixed lower-case name
  std::vector<InputSource> sources;
  uint16_t alias_bits;  // also cleared when read in digital mode
};

struct InputMappingProfile {
  InputMappingEntry entries[kPadInputs];
};

struct PlayerInputDevice;

// The input names in profile order ("up" .. "rs_right").
const char* input_pad_input_name(int index);
// The built-in profile: table sources, as a fresh load starts.
InputMappingProfile input_builtin_profile();

// The store's default profile and its per-device profiles.
InputMappingProfile& input_default_profile();
// The profile for a GUID text, created as a copy of the default profile when
// missing.
InputMappingProfile& input_device_profile_for(const std::string& guid);
// The per-device profile of that GUID, or null.
const InputMappingProfile* input_find_device_profile(const std::string& guid);
// The device's saved GUID picks a per-device profile; the default otherwise.
const InputMappingProfile& input_device_profile(const PlayerInputDevice& device);

InputMappingEntry* input_profile_find(InputMappingProfile& profile, std::string_view name);
void input_profile_set(InputMappingProfile& profile, std::string_view name, std::string_view text);
std::vector<InputSource> input_parse_sources(std::string_view text);

// The global stick deadzone, 0..32767, used where a device has none.
int32_t input_global_deadzone();
void input_set_global_deadzone(int32_t deadzone);

// Resets the store to the built-in mapping and applies input.ini text.
void input_mapping_read(std::istream& in);
// The text written when input.ini is missing.
std::string input_mapping_default_text();
// Loads base_dir/input.ini (creating it when missing), then the keyboard
// bindings with the program path.
void input_load_mapping_file(const std::filesystem::path& base_dir, const char* program_path);
