/*
 * Turns source lists such as "a, leftx-" into button and half-axis pairs and keeps the resulting
 * profiles and the stick deadzone in one store for the whole process. input_load_mapping_file
 * finds or creates the text, input_mapping_read resets the profiles and sends each key to the
 * section opened last, and parse_token resolves a single name. Device profiles start as copies of
 * the default one, so the order of sections matters.
 */
#include "input/mapping.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "input/pad_sources_keyboard.h"
#include "input/player_devices.h"

namespace {

struct BuiltinInput {
  const char* name;
  uint16_t pad_bits;
  uint16_t alias_bits;
  const char* source;
};

// Row order is profile order, since the profile, the name lookup and the default text all follow
// this table. The ls_ rows have no pad bit of their own but alias the d-pad bit of their
// direction, so ls_up carries 0x0010 like up; the rs_ rows have neither.
constexpr BuiltinInput kInputs[kPadInputs] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

constexpr int kMaxDeadzone = 32767;

struct MappingStore {
  InputMappingProfile default_profile = input_builtin_profile();
  std::map<std::string, InputMappingProfile> devices;
  int32_t global_deadzone = 3277;
};

MappingStore& store() {
  static MappingStore instance;
  return instance;
}

// isspace is undefined for negative values, hence the casts. Trimming also drops the carriage
// return that getline can leave on CRLF files.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

enum class Sign { none, plus, minus };

struct NamedButton {
  const char* name;
  uint32_t button;
};

// Aliases share a number, so l1, lb and leftshoulder all give button 9. The numbers are those of
// SDL_GamepadButton, so they mix with SDL's own lookup in parse_token.
constexpr NamedButton kButtonNames[] = {
    {"a", 0},          {"b", 1},          {"x", 2},           {"y", 3},           {"back", 4},
    {"view", 4},       {"select", 4},     {"guide", 5},       {"start", 6},       {"menu", 6},
    {"leftstick", 7},  {"rightstick", 8}, {"leftshoulder", 9}, {"lb", 9},         {"l1", 9},
    {"rightshoulder", 10}, {"rb", 10},    {"r1", 10},         {"dpup", 11},       {"dpadup", 11},
    {"dpdown", 12},    {"dpaddown", 12},  {"dpleft", 13},     {"dpadleft", 13},   {"dpright", 14},
    {"dpadright", 14},
};

struct NamedHalfAxis {
  const char* name;
  InputSource source;
};

constexpr NamedHalfAxis kHalfAxisNames[] = {
    {"lsright", {kSourceAxisPositive, 0}}, {"lsleft", {kSourceAxisNegative, 0}},
    {"lsdown", {kSourceAxisPositive, 1}},  {"lsup", {kSourceAxisNegative, 1}},
    {"rsright", {kSourceAxisPositive, 2}}, {"rsleft", {kSourceAxisNegative, 2}},
    {"rsdown", {kSourceAxisPositive, 3}},  {"rsup", {kSourceAxisNegative, 3}},
};

uint32_t half(Sign sign) { return sign == Sign::minus ? kSourceAxisNegative : kSourceAxisPositive; }

// One token's source; kind 0 when it names nothing.
InputSource parse_token(std::string_view raw) {
  std::string name = lower(trim(raw));
  if (name.empty() || name == "none" || name == "disabled") return {0, 0};
  Sign sign = Sign::none;
  // The size test keeps name[size - 2] in range, so a lone "+" stays as it is. "LeftX-" becomes
  // leftx with Sign::minus and ends as {kSourceAxisNegative, 0}; a button name drops its sign, so
  // "a+" is button 0.
  if (name.size() > 1 && (name.back() == '+' || name.back() == '-') && is_name_char(name[name.size() - 2])) {
    sign = name.back() == '+' ? Sign::plus : Sign::minus;
    name.pop_back();
  }
  for (const NamedButton& b : kButtonNames)
    if (name == b.name) return {kSourceButton, b.button};
  if (name == "lefttrigger" || name == "lt" || name == "l2") return {half(sign), 4};
  if (name == "righttrigger" || name == "rt" || name == "r2") return {half(sign), 5};
  static constexpr const char* kStickAxes[] = {"leftx", "lefty", "rightx", "righty"};
  // A bare stick axis gives no source, because nothing says which half should press the input. The
  // array position doubles as the SDL axis number.
  for (uint32_t axis = 0; axis < 4; ++axis)
    if (name == kStickAxes[axis]) return sign == Sign::none ? InputSource{0, 0} : InputSource{half(sign), axis};
  for (const NamedHalfAxis& h : kHalfAxisNames)
    if (name == h.name) return h.source;
  // Names the tables lack go to SDL, so its further buttons need no row here. An unknown name ends
  // as kind 0, which input_parse_sources drops.
  const SDL_GamepadButton button = SDL_GetGamepadButtonFromString(name.c_str());
  if (button != SDL_GAMEPAD_BUTTON_INVALID) return {kSourceButton, uint32_t(button)};
  const SDL_GamepadAxis axis = SDL_GetGamepadAxisFromString(name.c_str());
  if (axis != SDL_GAMEPAD_AXIS_INVALID) return {half(sign), uint32_t(axis)};
  return {0, 0};
}

void empty_sources(InputMappingProfile& profile) {
  for (InputMappingEntry& entry : profile.entries) entry.sources.clear();
}

// "1", "on", "yes", "true" set; "0", "no", "off", "false" clear; else keep.
void read_switch(const std::string& value, bool* flag) {
  const std::string v = lower(value);
  if (v == "1" || v == "on" || v == "yes" || v == "true") *flag = true;
  if (v == "0" || v == "no" || v == "off" || v == "false") *flag = false;
}

// Where the keys of the current section go.
struct Section {
  bool controller = false;
  InputMappingProfile* profile = nullptr;
};

// The name arrives in lower case, so GUID keys are stored that way and the map compares them
// exactly. "[mapping.]" fails the size test and opens no section.
Section open_section(const std::string& name) {
  constexpr std::string_view kDevicePrefix = "mapping.";
  if (name == "controller") return {true, nullptr};
  if (name == "mapping") return {false, &input_default_profile()};
  if (name.size() > kDevicePrefix.size() && name.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0)
    return {false, &input_device_profile_for(name.substr(kDevicePrefix.size()))};
  return {};
}

}  // namespace

const char* input_pad_input_name(int index) { return kInputs[index].name; }

InputMappingProfile input_builtin_profile() {
  InputMappingProfile profile;
  for (int i = 0; i < kPadInputs; ++i)
    profile.entries[i] = {kInputs[i].pad_bits, kInputs[i].name, input_parse_sources(kInputs[i].source),
                          kInputs[i].alias_bits};
  return profile;
}

InputMappingProfile& input_default_profile() { return store().default_profile; }

// An existing profile is left alone, so a repeated section goes on editing the same one. The copy
// is taken at creation: a device section placed before [mapping] inherits the built-in sources,
// not the file's. Map nodes stay put as others are added, so the reference holds until
// input_mapping_read clears the map.
InputMappingProfile& input_device_profile_for(const std::string& guid) {
  auto [it, added] = store().devices.try_emplace(guid, store().default_profile);
  return it->second;
}

const InputMappingProfile* input_find_device_profile(const std::string& guid) {
  const auto it = store().devices.find(guid);
  return it == store().devices.end() ? nullptr : &it->second;
}

const InputMappingProfile& input_device_profile(const PlayerInputDevice& device) {
  if (device.saved_guid[0] == '\0') return store().default_profile;
  const InputMappingProfile* found = input_find_device_profile(device.saved_guid);
  return found != nullptr ? *found : store().default_profile;
}

InputMappingEntry* input_profile_find(InputMappingProfile& profile, std::string_view name) {
  for (InputMappingEntry& entry : profile.entries)
    if (name == entry.name) return &entry;
  return nullptr;
}

// Replaces the whole source list. An unknown name changes nothing, while text without a usable
// source leaves the input unbound. Names are compared exactly, so pass them in lower case.
void input_profile_set(InputMappingProfile& profile, std::string_view name, std::string_view text) {
  if (InputMappingEntry* entry = input_profile_find(profile, name)) entry->sources = input_parse_sources(text);
}

// Keeps the order and any duplicates. "a,,none,b" is read as four tokens, of which the empty one
// and none have kind 0, so two sources remain.
std::vector<InputSource> input_parse_sources(std::string_view text) {
  std::vector<InputSource> sources;
  while (true) {
    const size_t comma = text.find(',');
    const InputSource source = parse_token(text.substr(0, comma));
    if (source.kind != 0) sources.push_back(source);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return sources;
}

int32_t input_global_deadzone() { return store().global_deadzone; }
void input_set_global_deadzone(int32_t deadzone) { store().global_deadzone = std::clamp(deadzone, 0, kMaxDeadzone); }

void input_mapping_read(std::istream& in) {
  MappingStore& s = store();
  s.default_profile = input_builtin_profile();
  s.devices.clear();
  bool enabled = true;
  Section section;
  std::string line;
  while (std::getline(in, line)) {
    // Everything from the first # or ; is cut, in values too. With neither present, npos makes
    // substr keep the whole line.
    const size_t comment = line.find_first_of("#;");
    const std::string_view text = trim(std::string_view(line).substr(0, comment));
    if (text.empty()) continue;
    // A lone "[" fails the second test, so size() - 2 cannot wrap below zero.
    if (text.front() == '[' && text.back() == ']') {
      section = open_section(lower(trim(text.substr(1, text.size() - 2))));
      continue;
    }
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = lower(trim(text.substr(0, equals)));
    const std::string value(trim(text.substr(equals + 1)));
    if (section.controller) {
      if (key == "enabled") read_switch(value, &enabled);
      // atoi gives 0 for text that is not a number, and the clamp turns 40000 into 32767.
      if (key == "deadzone") s.global_deadzone = std::clamp(std::atoi(value.c_str()), 0, kMaxDeadzone);
    } else if (section.profile != nullptr) {
      input_profile_set(*section.profile, key, value);
    }
  }
  // Applied after the loop because enabled may stand anywhere in the file and has to reach the
  // profiles of every section. Device profiles created later copy the emptied default and so start
  // without sources too.
  if (!enabled) {
    empty_sources(s.default_profile);
    for (auto& [guid, profile] : s.devices) empty_sources(profile);
  }
}

// The mapping lines come from kInputs, so reading this text back gives the built-in profile.
std::string input_mapping_default_text() {
  std::string text =
      "; Varnlode input mapping. PSX buttons are active when any listed source is pressed.\n"
      "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
      "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
      "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
      "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
      "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
      "\n"
      "[controller]\n"
      "enabled = true\n"
      "device = 0\n"
      "deadzone = 3277\n"
      "\n"
      "[mapping]\n";
  for (const BuiltinInput& input : kInputs) text += std::string(input.name) + " = " + input.source + "\n";
  return text;
}

void input_load_mapping_file(const std::filesystem::path& base_dir, const char* program_path) {
  const std::filesystem::path path = base_dir / "input.ini";
  std::error_code error;
  std::ifstream in;
  if (std::filesystem::exists(path, error)) {
    in.open(path);
  } else {
    std::ofstream out(path, std::ios::binary);
    if (out) out << input_mapping_default_text();
  }
  std::istringstream nothing;
  // A file that was just created or could not be opened leaves the stream closed. Reading the
  // empty one still runs the reset, which yields the built-in mapping.
  input_mapping_read(in.is_open() ? static_cast<std::istream&>(in) : nothing);
  input_keyboard_source().load(program_path);
}
