// Mod packages: manifests, the package catalog, the player's selection and
// its resolution into a ModPlan. What other subsystems may use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A forward declaration is enough because the hook signatures only pass a pointer.
struct GuestContext;

namespace VarnlodeV4 {

using ModBytes = std::vector<uint8_t>;
using ModConditions = std::map<std::string, std::string>;

// Records store these enums as plain integers, so a field can hold a number outside its enum. Code
// that switches on one needs a fallback, as mods_channel_name has with "stable".
enum ModChannel : uint32_t { kModChannelStable = 0, kModChannelExperimental = 1, kModChannelDeveloper = 2 };
// ModOption::accepts switches on these values; a new type is refused for every text until it gets
// a case there.
enum ModOptionType : uint32_t { kModOptionBoolean = 0, kModOptionChoice = 1, kModOptionInteger = 2 };
enum ModPatchTarget : uint32_t { kModTargetMainExe = 0, kModTargetDiscRaw = 1, kModTargetDiscUser = 2 };
enum ModEncoding : uint32_t { kModEncodingU8 = 0, kModEncodingU16le = 1, kModEncodingU32le = 2, kModEncodingMipsLuiOri = 3 };
enum ModIntegerOp : uint32_t { kModOpEq = 0, kModOpNe, kModOpLt, kModOpLe, kModOpGt, kModOpGe };
enum ModConstraintKind : int32_t { kModConstraintOrderedInteger = 0, kModConstraintRequiresFeature = 1 };

struct ModAuthorLink {
  std::string name;
  std::string url;
};

// prepare_media matches on game_id alone, where "*" stands for every game; the two digests play no
// part in that test.
struct ModTarget {
  std::string game_id;
  std::string exe_sha256;
  std::string disc_sha256;
};

// "*" is the requirement mods_version_satisfies accepts for any version, even one that does not
// parse.
struct ModDependency {
  std::string id;
  std::string version = "*";
};

// The id ties together the parts of a package: options, resources, patches and others repeat it in
// their feature field, and ModSelection::features uses it as key. Renaming it in one place breaks
// those links without a compile error.
struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group = "General";
  uint32_t channel = kModChannelStable;
  uint8_t default_enabled = 0;
  uint8_t hidden = 0;
  uint8_t legacy = 0;
};

// Only value is compared when a choice is checked, so label can change without affecting stored
// selections.
struct ModOptionChoice {
  std::string value;
  std::string label;
};

// One record serves all option types. Choices matter to accepts only for kModOptionChoice, and
// min, max and step only for kModOptionInteger. A boolean holds exactly "true" or "false", in
// lower case.
struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group = "General";
  uint32_t type = kModOptionBoolean;
  std::string default_value;
  // With the defaults 0, 0 and 1, an integer option accepts only "0", so a useful range has to be
  // set.
  int64_t min = 0;
  int64_t max = 0;
  // Must be positive; with zero or a negative step accepts refuses every integer.
  int64_t step = 1;
  std::vector<ModOptionChoice> choices;
  std::string disabled_by;

  // Whether the value text is one this option can hold.
  bool accepts(const std::string& value) const;
};

class ModConstraint {
 public:
  std::string feature;
  int32_t kind = kModConstraintOrderedInteger;
  int32_t direction = 0;
  std::vector<std::string> options;
  std::string requires_feature;
  std::string requires_option;
  std::string requires_value;
};

// The record names the needed package but not the one that declares it, which is why
// mods_report_requirement takes the requiring package's id separately.
struct ModRequirement {
  std::string feature;
  std::string package;
  std::string version = "*";
  std::string requires_feature;
  ModConditions conditions;
};

struct ModPatchField {
  int64_t offset = 0;
  ModBytes replace;
  std::string option;
  uint32_t encoding = kModEncodingU8;
  int64_t addend = 0;
};

// Addresses and offsets are signed here but unsigned in ModWrite. A negative number has to be
// refused before conversion, since -1 would turn into 18446744073709551615.
struct ModPatch {
  std::string feature;
  uint32_t target = kModTargetMainExe;
  int64_t address = 0;
  ModBytes expected;
  ModBytes replace;
  std::string replace_from_option;
  uint32_t replace_from_encoding = kModEncodingU8;
  int64_t replace_from_offset = 0;
  int64_t replace_from_addend = 0;
  uint8_t replace_from_omit_when_default = 0;
  ModConditions conditions;
  // Tells a missing integer test from a real one: the operator and value start as "equal" and 0,
  // which is itself a meaningful condition.
  uint8_t has_when_integer = 0;
  std::string when_integer_option;
  uint32_t when_integer_op = kModOpEq;
  int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;
  int64_t order = 0;
};

// The declared form, which names its payload by path. The planned form, ModPlanOverlay, carries
// the bytes themselves.
struct ModOverlay {
  std::string feature;
  uint32_t target = kModTargetDiscRaw;
  int64_t offset = 0;
  std::filesystem::path path;
  std::string sha256;
  std::string expected_sha256;
  uint64_t payload_size = 0;
  ModConditions conditions;
  // Together with when_feature_enabled this gives three cases: no test, the other feature must be
  // off, or it must be on. The second flag alone could not tell the first two apart.
  uint8_t has_when_feature = 0;
  std::string when_feature_package;
  std::string when_feature_feature;
  uint8_t when_feature_enabled = 0;
  int64_t order = 0;
};

// ModPluginBinding repeats the three flags and adds the package id, but has no conditions or
// order; both have to be dealt with before a binding is made.
struct ModPlugin {
  std::string feature;
  std::string id;
  ModConditions conditions;
  int64_t order = 0;
  uint8_t local_view = 0;
  uint8_t input = 0;
  uint8_t host_output = 0;
};

// In prepare_media a resource has one of two roles. With input_only set, its selected path is
// handed to the preparer; otherwise it is something the preparer may return, and then it must
// declare a sha256.
struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;
  std::string file_description;
  std::string format = "file";
  // For an input this means a path must be selected before the preparer runs; for an output it
  // means the preparer must return it. Either lack fails the whole preparation.
  uint8_t required = 0;
  uint64_t size = 0;
  std::string sha256;
  std::string shared_source;
  uint8_t input_only = 0;
  uint8_t hidden = 0;
  std::string default_path;
};

// output_size is signed here and unsigned in ModDerivedDisc, so a negative size must not reach the
// plan.
struct ModDiscDerivation {
  std::string kind = "vcdiff";
  std::filesystem::path path;
  std::string patch_sha256;
  int64_t output_size = 0;
  std::string output_sha256;
  ModConditions conditions;
};

// The lists are flat: entries belong to a feature by its id, not by nesting. Look-ups therefore
// take the feature id along with the entry's own id, and dropping a feature means going through
// the other lists as well.
class ModPackage {
 public:
  uint32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_links;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";
  // Key for mods_find_media_preparer. When it is empty, prepare_media skips the package.
  std::string prepare;
  std::string save_compatibility = "shared";
  uint32_t channel = kModChannelStable;
  uint32_t origin = 1;
  std::filesystem::path directory;
  // If this is empty, prepare_media treats the package as fitting no game.
  std::vector<ModTarget> targets;
  std::vector<ModDependency> dependencies;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModConstraint> constraints;
  std::vector<ModRequirement> requirements;
  std::vector<ModPatch> patches;
  std::vector<ModOverlay> overlays;
  std::vector<ModPlugin> plugins;
  std::vector<ModResource> resources;
  std::vector<ModDiscDerivation> derived_discs;

  // Drops developer-channel features and everything they own; true when a
  // feature remains.
  bool remove_developer_features();
};

// The numbers and prerelease mean something only while valid is 1. A failed parse can leave some
// of them filled, so test valid before comparing fields.
struct ModVersion {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::string prerelease;
  uint8_t valid = 0;
};

struct ModFeatureSelection {
  uint8_t enabled = 0;
  uint8_t explicit_choice = 0;  // the `explicit` byte: enabled carries a choice
  std::map<std::string, std::string> values;
  // Maps a resource id to a path in text form. prepare_media stores the preparer's outputs here,
  // replacing any earlier path for the same id.
  std::map<std::string, std::string> resources;
};

// Values exist on two levels, for the package and for each feature. A default record is off, names
// no version and has no feature entries; prepare_media uses such a record for packages that have
// none.
struct ModSelection {
  uint8_t enabled = 0;
  std::string version;
  std::map<std::string, std::string> values;
  std::map<std::string, ModFeatureSelection> features;
};

using ModSelectionMap = std::map<std::string, ModSelection>;
using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

// ---- Plan ----

struct ModWritePiece {
  uint64_t offset = 0;
  ModBytes bytes;
};

// Owns copies of its bytes and ids, so unlike ModPlan::packages it does not depend on the life of
// a ModPackage.
struct ModWrite {
  uint32_t target = kModTargetMainExe;
  uint64_t address = 0;
  ModBytes expected;
  ModBytes replacement;
  std::vector<ModWritePiece> pieces;
  std::string package_id;
  std::string feature_id;
};

struct ModPlanOverlay {
  uint32_t target = kModTargetDiscRaw;
  uint64_t offset = 0;
  ModBytes data;
  std::string sha256;
  std::string expected_sha256;
  std::string package_id;
  std::string feature_id;
};

struct ModDerivedDisc {
  std::string kind;
  std::filesystem::path patch_path;
  std::string patch_sha256;
  uint64_t output_size = 0;
  std::string output_sha256;
  std::string package_id;
};

struct ModPluginBinding {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  uint8_t local_view = 0;
  uint8_t input = 0;
  uint8_t host_output = 0;
};

using ModSharedBytes = std::shared_ptr<const ModBytes>;

// Copies of this record share one read-only buffer through data, which is freed with the last
// holder. A default record has a null pointer, so test it before use.
struct ModPlanResource {
  std::string package_id;
  std::string feature_id;
  std::string resource_id;
  std::filesystem::path path;
  std::string format;
  std::string sha256;
  ModSharedBytes data;
};

struct ModIssue {
  std::string message;
  std::string identifier;
  std::string package_id;
  std::string feature_id;
  std::string other_package_id;
  std::string other_feature_id;
};

// One link of a requirement: the requiring pair is the cause, the required pair the feature
// switched on for it. validate_selection can hand back a list of these.
struct ModImplicitFeature {
  std::string required_package;
  std::string required_feature;
  std::string requiring_package;
  std::string requiring_feature;
};

// Can be moved but not copied. Whoever adds a member must also extend the move assignment, which
// lists the members by hand.
class ModPlan {
 public:
  // Has to be declared because the other constructors suppress the implicit one. The move
  // constructor relies on the member defaults in the same way.
  ModPlan() = default;
  ModPlan(ModPlan&& other) noexcept;
  ModPlan& operator=(ModPlan&& other) noexcept;
  ModPlan(const ModPlan&) = delete;
  ModPlan& operator=(const ModPlan&) = delete;
  ~ModPlan() = default;

  uint8_t active = 0;
  std::string name;
  // Plain pointers without ownership: the ModPackage objects must outlive the plan, so drop a plan
  // before removing or rescanning the packages it names.
  std::vector<const ModPackage*> packages;
  std::vector<ModWrite> writes;
  std::vector<ModPlanOverlay> overlays;
  std::vector<ModDerivedDisc> derived_discs;
  std::vector<ModPluginBinding> plugin_bindings;
  std::vector<ModPlanResource> resources;
  std::vector<ModIssue> issues;
  std::vector<ModImplicitFeature> implicit_features;
  ModSelectionMap selection;
  std::vector<std::string> messages;
};

// The plan description whose SHA-256 names an active plan.
std::string mods_plan_description(const ModPlan& plan, const std::string& disc_sha256);

// ---- Manager ----

class ModPackageManager {
 public:
  explicit ModPackageManager(std::filesystem::path root);
  void reset(std::filesystem::path root);

  // Being static, it can be used without a manager and has no access to a catalog or selection;
  // the result goes only into package and error.
  static bool read_manifest(const std::filesystem::path& manifest, ModPackage& package, std::string* error = nullptr);

  std::filesystem::path installed_dir() const;
  std::filesystem::path bundled_dir() const;

  // Catalog.
  bool scan_packages(std::string* error = nullptr);
  void migrate_catalog();
  bool scan_catalog_dir(const std::filesystem::path& folder, uint32_t origin, std::string* error = nullptr);

  // state.toml
  bool read_state(std::string* error = nullptr);
  bool write_state(std::string* error = nullptr);

  bool install_archive(const std::filesystem::path& archive, std::string* installed_id = nullptr,
                       std::string* installed_version = nullptr, std::string* error = nullptr);

  // Selection queries.
  const ModPackage* selected_package(const std::string& package_id) const;
  const ModFeature* selected_feature(const std::string& package_id, const std::string& feature_id) const;
  bool feature_enabled(const std::string& package_id, const std::string& feature_id) const;
  std::string option_value(const std::string& package_id, const std::string& feature_id,
                           const std::string& option_id) const;
  std::string effective_option_value(const ModPlan& plan, const std::string& package_id,
                                     const std::string& feature_id, const std::string& option_id) const;
  // An empty path means there is no file to use; prepare_media then fails for a required input and
  // passes the empty path on for an optional one.
  std::filesystem::path resource_path(const std::string& package_id, const std::string& feature_id,
                                      const std::string& resource_id) const;
  std::vector<std::string> inactive_selections() const;

  // Selection editing.
  bool set_package_enabled(const std::string& package_id, bool on, std::string* error = nullptr);
  bool select_version(const std::string& package_id, const std::string& version, std::string* error = nullptr);
  bool set_package_option(const std::string& package_id, const std::string& option_id, const std::string& value,
                          std::string* error = nullptr);
  bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool on,
                           std::string* error = nullptr);
  bool set_feature_option(const std::string& package_id, const std::string& feature_id,
                          const std::string& option_id, const std::string& value, std::string* error = nullptr);
  bool select_feature_resource(const std::string& package_id, const std::string& feature_id,
                               const std::string& resource_id, const std::filesystem::path& path,
                               std::string* error = nullptr);
  bool remove_version(const std::string& package_id, const std::string& version, std::string* error = nullptr);

  // Requirement resolution.
  ModSelectionMap validate_selection(std::vector<ModImplicitFeature>* implicit_features = nullptr,
                                     std::vector<ModIssue>* issues = nullptr,
                                     std::vector<std::string>* messages = nullptr) const;
  bool feature_enabled_by_requirement(const std::string& package_id, const std::string& feature_id) const;

  // On false the selection is unchanged and error, unless null, holds the reason. On true it is
  // changed in memory only; this method does not call write_state itself. use_alternate applies to
  // every preparer of the run.
  bool prepare_media(const std::string& game_id, const std::filesystem::path& disc_image,
                     const std::filesystem::path& imports, std::string* error, bool use_alternate);

  // Const, so the manager's own members stay as they are and the outcome is only in the returned
  // plan.
  ModPlan resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                  bool omit_prepared_resources) const;

  // prepare_media passes this folder's parent to preparers as program_folder, so moving root also
  // moves where they look.
  std::filesystem::path root;
  uint8_t developer_features = 1;
  std::vector<std::string> ignored_messages;
  // Package id, then version text, then package. The inner map sorts by bytes, which puts "1.10.0"
  // before "1.9.0", so its last entry is not always the newest; use mods_compare_versions for
  // that. Map nodes stay in place on insertion, so a pointer to a package lasts until that entry
  // is erased.
  ModCatalog catalog;
  // The stored choices, as distinct from the map validate_selection returns. A successful
  // prepare_media replaces the whole map, so do not keep references into it across that call.
  ModSelectionMap selection;
  std::map<std::string, std::filesystem::path> shared_sources;
};

// ---- Catalog and selection ----

const ModPackage* mods_catalog_pick_version(const ModCatalog& catalog, const std::string& id,
                                            const ModSelection& selection);
const ModFeatureSelection* mods_feature_choice(const std::vector<ModFeature>& features,
                                               const ModSelection& selection, const std::string& feature_id);
// Has to cope with a selection that has no entry for the feature, because prepare_media passes an
// empty record for packages without one.
bool mods_feature_effectively_on(const ModFeature& feature, const ModSelection& selection);
std::string mods_option_value(const ModPackage& package, const ModSelection& selection,
                              const std::string& feature_id, const std::string& option_id);
std::filesystem::path mods_resource_path(const ModPackage& package, const ModSelection& selection,
                                         const std::string& feature_id, const std::string& resource_id);
bool mods_conditions_match(const ModPackage& package, const ModSelection& selection,
                           const std::string& feature_id, const ModConditions& conditions);
std::string mods_toml_quote(const std::string& text);

bool mods_enable_required_features(const ModPackage& package, ModSelection& selection,
                                   const std::string& feature_id, std::set<std::string>& visited,
                                   std::string* error = nullptr);
// Edits the selection in place. Pass a copy if the original must survive a later failure, as
// prepare_media does with its working map.
void mods_disable_unsatisfied_features(const ModPackage& package, ModSelection& selection);
bool mods_check_constraints(const ModPackage& package, const ModSelection& selection, std::string* feature,
                            std::string* message);
void mods_report_requirement(std::vector<std::string>* messages, std::vector<ModIssue>* issues,
                             const std::string& requiring_package, const ModRequirement& requirement,
                             const std::string& reason);

// ---- Plugin and extension registries ----

using ModPluginCallback = void (*)();
using ModBootCallback = int (*)();
using ModHookCallback = void (*)(GuestContext* context, uint32_t address);
using ModOverrideCallback = int32_t (*)(GuestContext* context, uint32_t address);

// The two callbacks are separate: before returns nothing, while the override returns a number to
// its caller. Either may be null, so test each one before calling it.
struct ModEntryHookSpec {
  uint32_t address = 0;
  ModHookCallback before = nullptr;
  ModOverrideCallback override_callback = nullptr;
};

struct ModReplacementHookSpec {
  uint32_t address = 0;
  ModHookCallback function = nullptr;
  void* reserved = nullptr;
};

struct ModInstructionHookSpec {
  uint32_t address = 0;
  uint32_t instruction = 0;
  ModHookCallback callback = nullptr;
};

// Everything starts null or empty, so an entry may exist with nothing to run. Check each callback
// before calling it.
struct ModPluginEntry {
  ModPluginCallback restore = nullptr;
  ModBootCallback boot = nullptr;
  ModPluginCallback vblank = nullptr;
  std::vector<ModEntryHookSpec> entry_hooks;
  std::vector<ModReplacementHookSpec> replacement_hooks;
  std::vector<ModInstructionHookSpec> instruction_hooks;
};

// The callbacks are plain function pointers: a lambda with captures will not convert, so any state
// has to live outside the callback.
bool mods_register_boot_callback(const char* id, ModBootCallback callback);
bool mods_register_vblank_callback(const char* id, ModPluginCallback callback);
bool mods_register_restore_callback(const char* id, ModPluginCallback callback);

bool mods_plugin_set_boot(const std::string& id, ModBootCallback callback);
bool mods_plugin_set_vblank(const std::string& id, ModPluginCallback callback);
bool mods_plugin_set_restore(const std::string& id, ModPluginCallback callback);
bool mods_plugin_add_entry_before(const std::string& id, uint32_t address, ModHookCallback callback);
bool mods_plugin_add_entry_override(const std::string& id, uint32_t address, ModOverrideCallback callback);
bool mods_plugin_add_replacement_hook(const std::string& id, uint32_t address, ModHookCallback function);
bool mods_plugin_add_instruction_hook(const std::string& id, uint32_t address, uint32_t instruction,
                                      ModHookCallback callback);
// Returns a reference that can be written through, so changes reach the entry itself, whereas the
// hook list functions below return by value.
ModPluginEntry& mods_plugin_entry(const std::string& id);
bool mods_plugin_registered(const std::string& id);
// The list is a copy: hooks added later do not show up in it, and changing it does not alter the
// entry.
std::vector<ModEntryHookSpec> mods_plugin_entry_hooks(const std::string& id);
std::vector<ModReplacementHookSpec> mods_plugin_replacement_hooks(const std::string& id);
std::vector<ModInstructionHookSpec> mods_plugin_instruction_hooks(const std::string& id);
void mods_plugin_on_boot(const std::string& id);
void mods_plugin_on_vblank(const std::string& id);
void mods_plugin_on_restore(const std::string& id);
std::vector<std::string> mods_registered_plugin_ids();
void mods_clear_plugin_registry();

// Both members are references to maps owned elsewhere. A resolver may read them during its call
// but must not keep the context afterwards.
struct ModResolveContext {
  const std::map<std::string, const ModPackage*>& active_packages;
  const ModSelectionMap& selection;
};

using ModBuiltinResolver = std::function<bool(const ModPackage& package, const ModSelection& selection,
                                              const ModResolveContext& context, std::vector<ModWrite>& writes,
                                              std::vector<std::string>& messages)>;
bool mods_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
// Returns a pointer so that a missing resolver can be told from a registered one; check for null
// before calling through it.
const ModBuiltinResolver* mods_find_builtin_resolver(const std::string& id);
void mods_clear_builtin_resolvers();

// prepare_media fills this by position, so field order matters: swapping disc_image and imports
// would still compile, since both are paths, and would hand preparers the wrong files. The package
// is held by reference, so the request must not outlive it.
struct ModMediaRequest {
  const ModPackage& package;
  std::string feature;
  std::filesystem::path disc_image;
  std::filesystem::path imports;
  std::filesystem::path program_folder;
  // Keyed by resource id and limited to the input-only resources of the one feature. An entry may
  // hold an empty path when an optional input was not selected, so finding the key does not prove
  // there is a file.
  std::map<std::string, std::filesystem::path> inputs;
};

using ModMediaOutputs = std::map<std::string, std::filesystem::path>;
using ModMediaCallable =
    std::function<bool(const ModMediaRequest& request, ModMediaOutputs& outputs, std::string& error)>;

// Either callable may be empty. prepare_media tests only the one it picked and fails if that is
// empty; it does not fall back to the other.
struct ModMediaPreparer {
  ModMediaCallable primary;
  ModMediaCallable alternate;
};

bool mods_register_media_preparer(const std::string& id, ModMediaCallable primary, ModMediaCallable alternate);
// Null means no preparer has that id, which prepare_media reports as "media preparer is not
// installed".
const ModMediaPreparer* mods_find_media_preparer(const std::string& id);

// Donor media: checks a file or disc against its declared identity and hands
// back the verified bytes.
bool mod_verify_donor_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                            const std::string& sha256, ModSharedBytes* bytes, std::string* error = nullptr);

// ---- Built-in feature appliers and the resolution override ----

int mods_builtin_fast_loading();
// These appliers take nothing and return int, the shape of ModBootCallback, so they can be passed
// to mods_plugin_set_boot directly.
int mods_builtin_cd_speed();
int mods_builtin_pgxp();
int mods_builtin_bezel();
int mods_builtin_8mb_ram();
int mods_builtin_hd_textures();

int mods_set_resolution_override(uint32_t lines);
uint32_t mods_resolution_override();
void mods_clear_resolution_override();

// ---- Plugin audit ----

struct ModPluginAudit {
  std::vector<std::string> undeclared;
  std::vector<std::string> declared;
  std::vector<std::string> errors;
  uint64_t manifests = 0;
};

ModPluginAudit mods_audit_plugins(const std::vector<std::filesystem::path>& folders);
// Runs the audit and prints its report lines to standard output; 0 after
// PASS, 1 after FAIL.
int mods_report_plugin_audit(const std::vector<std::filesystem::path>& folders);

}  // namespace VarnlodeV4
