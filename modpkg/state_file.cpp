// state.toml: the player's selection and shared-source bindings.
#include <fstream>
#include <system_error>

#include "modpkg/manifest_internal.h"
#include "platform/platform.h"
#include "text/toml_parse.h"

namespace fs = std::filesystem;

namespace VarnlodeV4 {

namespace {

// Loads and saves the player's mod selection as TOML. read_state clears the manager's maps, parses
// state.toml and hands the tree to helpers that check ids, turn scalars into text and fill the
// selection; a problem travels up as an exception and becomes an error string there. write_state
// goes the other way: it builds the whole text in memory, asking the catalog which form a package
// takes, then swaps it in through a temporary file. The ids, keys and text values it writes pass
// through mods_toml_quote.
struct StateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Integer 5 and string "5" both come out as "5", so a hand-edited file may leave out the quotes
// that write_state puts round option values. A float, date, array or table throws message.
std::string scalar_text(const ModToml& value, const char* message) {
  if (value.is_boolean()) return value.as_boolean() ? "true" : "false";
  if (value.is_integer()) return std::to_string(value.as_integer());
  if (value.is_string()) return value.as_string().str;
  throw StateError(message);
}

// An element without values gives an empty map. message lets packages and features report the same
// fault in their own words.
std::map<std::string, std::string> read_values(const ModToml& element, const char* message) {
  std::map<std::string, std::string> values;
  if (!toml_has(element, "values")) return values;
  for (const auto& [key, value] : toml::find(element, "values").as_table()) values[key] = scalar_text(value, message);
  return values;
}

void read_packages(const ModToml& root, ModSelectionMap& selection) {
  if (!toml_has(root, "package")) return;
  for (const ModToml& element : toml::find(root, "package").as_array()) {
    // toml::find throws when id is missing or is not a string, so one such element fails the whole
    // load.
    const std::string id = toml::find<std::string>(element, "id");
    if (!mods_is_valid_id(id)) throw StateError("invalid state package id");
    ModSelection record;
    // write_state leaves enabled out for a package that is not legacy, so its absence must be
    // accepted here.
    record.enabled = toml_lenient_bool(element, "enabled", false);
    record.version = toml_lenient_string(element, "version", "");
    record.values = read_values(element, "state option values must be scalar");
    // A repeated id replaces the earlier record as a whole, features included, so this must run
    // before read_features adds them.
    selection[id] = std::move(record);
  }
}

void read_features(const ModToml& root, ModSelectionMap& selection) {
  if (!toml_has(root, "feature")) return;
  for (const ModToml& element : toml::find(root, "feature").as_array()) {
    const std::string package_id = toml::find<std::string>(element, "package_id");
    const std::string feature_id = toml::find<std::string>(element, "id");
    if (!mods_is_valid_id(package_id) || !mods_is_valid_id(feature_id))
      throw StateError("invalid state feature identity");
    ModFeatureSelection choice;
    choice.enabled = toml::find<bool>(element, "enabled");
    // Being in the file counts as a choice, so a later write_state keeps this enabled value and
    // does not put the catalog default in its place.
    choice.explicit_choice = 1;
    choice.values = read_values(element, "state feature option values must be scalar");
    if (toml_has(element, "resources")) {
      for (const auto& [key, value] : toml::find(element, "resources").as_table()) {
        if (!mods_is_valid_id(key)) throw StateError("invalid state feature resource id");
        if (!value.is_string()) throw StateError("state feature resource paths must be strings");
        choice.resources[key] = value.as_string().str;
      }
    }
    // operator[] creates the package record when no [[package]] element named it. A repeated
    // feature id keeps the last element.
    selection[package_id].features[feature_id] = std::move(choice);
  }
}

}  // namespace

bool ModPackageManager::read_state(std::string* error) {
  // Clearing before the file is looked at keeps entries of an earlier load from mixing with this
  // one, even if the file has gone.
  selection.clear();
  shared_sources.clear();
  const fs::path path = root / "state.toml";
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  if (code || status.type() == fs::file_type::not_found) return true;
  try {
    const ModToml state = toml_parse_file<toml::discard_comments, std::map, std::vector>(path);
    const int64_t format_version = toml::find<toml::integer>(state, "format_version");
    if (format_version != 1 && format_version != 2) throw StateError("unsupported state format_version");
    if (toml_has(state, "sources")) {
      for (const auto& [key, value] : toml::find(state, "sources").as_table()) {
        if (!mods_is_valid_id(key) || !value.is_string()) throw StateError("invalid shared source binding");
        shared_sources[key] = fs::path(value.as_string().str);
      }
    }
    read_packages(state, selection);
    // In a version 1 file any [[feature]] elements are ignored. write_state writes version 2, so
    // the next save moves an old file to the newer form.
    if (format_version == 2) read_features(state, selection);
    return true;
  } catch (const std::exception& failure) {
    // The parser's and toml::find's exceptions arrive here as well as StateError, and leave with
    // the file path in front.
    if (error) *error = path.string() + ": " + failure.what();
    return false;
  }
}

// Makes a TOML basic string. Keys need it too: a bare a.b would be read as key b inside table a,
// whereas "a.b" is one key.
std::string mods_toml_quote(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, the UTF-8 byte 0xC3 is negative and would pass the < 0x20 test below,
    // so the comparison uses the unsigned value.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') quoted += "\\n";
    else if (c == '\r') quoted += "\\r";
    else if (c == '"') quoted += "\\\"";
    else if (c == '\\') quoted += "\\\\";
    else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      // A raw control byte would make the file unreadable to the parser.
      quoted += "\\u00";
      // High digit first: byte 0x1F adds 1 and then F.
      quoted += kDigits[byte >> 4];
      quoted += kDigits[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

namespace {

// Lines end in CR LF on every platform, so one state file reads the same anywhere.
constexpr const char* kEol = "\r\n";

bool is_legacy_package(const ModPackage* package) {
  return package && package->features.size() == 1 && package->features[0].legacy;
}

}  // namespace

bool ModPackageManager::write_state(std::string* error) {
  const auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  std::error_code code;
  fs::create_directories(root, code);
  if (code) return fail("cannot create mods directory: " + code.message());
  const fs::path tmp = root / "state.toml.tmp";
  const fs::path final_path = root / "state.toml";

  std::string body = std::string("format_version = 2") + kEol;
  if (!shared_sources.empty()) {
    body += std::string(kEol) + "[sources]" + kEol;
    for (const auto& [id, path] : shared_sources) body += mods_toml_quote(id) + " = " + mods_toml_quote(path.string()) + kEol;
  }
  for (const auto& [id, record] : selection) {
    body += std::string(kEol) + "[[package]]" + kEol + "id = " + mods_toml_quote(id) + kEol;
    if (!record.version.empty()) body += "version = " + mods_toml_quote(record.version) + kEol;
    const ModPackage* picked = mods_catalog_pick_version(catalog, id, record);
    if (is_legacy_package(picked)) {
      body += std::string("enabled = ") + (record.enabled ? "true" : "false") + kEol;
      if (!record.values.empty()) {
        // This header attaches to the latest [[package]] element and must come after that
        // element's own keys; a key written later would land in the values table.
        body += std::string("[package.values]") + kEol;
        for (const auto& [option, value] : record.values)
          body += mods_toml_quote(option) + " = " + mods_toml_quote(value) + kEol;
      }
    }
  }
  for (const auto& [id, record] : selection) {
    const ModPackage* picked = mods_catalog_pick_version(catalog, id, record);
    for (const auto& [feature_id, choice] : record.features) {
      bool enabled = choice.enabled;
      // Without an explicit choice the catalog default is written, provided the package and the
      // feature are found; otherwise the stored flag stands.
      if (!choice.explicit_choice && picked) {
        if (const ModFeature* feature = mods_find_feature(picked->features, feature_id)) enabled = feature->default_enabled;
      }
      body += std::string(kEol) + "[[feature]]" + kEol + "package_id = " + mods_toml_quote(id) + kEol +
              "id = " + mods_toml_quote(feature_id) + kEol + "enabled = " + (enabled ? "true" : "false") + kEol;
      if (!choice.values.empty()) {
        body += std::string("[feature.values]") + kEol;
        for (const auto& [option, value] : choice.values)
          body += mods_toml_quote(option) + " = " + mods_toml_quote(value) + kEol;
      }
      if (!choice.resources.empty()) {
        body += std::string("[feature.resources]") + kEol;
        for (const auto& [resource, path] : choice.resources)
          body += mods_toml_quote(resource) + " = " + mods_toml_quote(path) + kEol;
      }
    }
  }

  {
    // Binary mode keeps Windows from expanding the LF in each kEol to CR LF again.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + tmp.string());
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.flush();
    // Taken before close, and fail() is asked again after it, because a full disk may show at
    // either step. The file must be closed before the move below.
    const bool written = static_cast<bool>(out);
    out.close();
    if (!written || out.fail()) return fail("cannot finish " + tmp.string());
  }
  // The old file stays whole until the new one has replaced it.
  std::string message;
  if (!platform_move_file_replace(tmp, final_path, message)) return fail("cannot publish state: " + message);
  return true;
}

}  // namespace VarnlodeV4
