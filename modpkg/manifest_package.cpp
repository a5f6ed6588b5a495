// Package keys, author links, targets, dependencies and conflicts.
#include <toml.hpp>

#include "modpkg/manifest_internal.h"

namespace VarnlodeV4 {

namespace {

// Fills the package-wide part of the record from the top level of the manifest. The entry point
// first reads the scalar keys and author links, then checks the values together, and last reads
// targets, dependencies and conflicts through the helpers above it. The helpers take a const
// context yet append to the package, which works because the context holds it by reference. Later
// section readers rely on format_version, directory, prepare and targets being set here.
uint32_t read_channel(const std::string& text) {
  uint32_t channel = kModChannelStable;
  if (!mods_parse_channel(text, &channel)) manifest_fail("channel must be stable, experimental or developer");
  return channel;
}

void read_author_links(const ManifestContext& context) {
  if (!toml_has(context.root, "author_link")) return;
  for (const ModToml& entry : toml_array(context.root, "author_link")) {
    ModAuthorLink link{toml_string(entry, "name"), toml_string(entry, "url")};
    bool duplicate = false;
    // The scan covers links already stored, so the second of two entries with the same name is the
    // one refused; names differing in case count as different.
    for (const ModAuthorLink& earlier : context.package.author_links) duplicate = duplicate || earlier.name == link.name;
    if (link.name.empty() || duplicate) manifest_fail("empty or duplicate author link name");
    if (!mods_is_http_link(link.url)) manifest_fail("author link URL must use http or https");
    context.package.author_links.push_back(std::move(link));
  }
}

void read_targets(const ManifestContext& context) {
  if (toml_has(context.root, "target")) {
    for (const ModToml& entry : toml_array(context.root, "target")) {
      ModTarget target;
      target.game_id = toml_string(entry, "game_id");
      target.exe_sha256 = toml_optional_string(entry, "exe_sha256", "");
      target.disc_sha256 = toml_optional_string(entry, "disc_sha256", "");
      if (target.game_id.empty()) manifest_fail("target game_id is empty");
      context.package.targets.push_back(std::move(target));
    }
  }
  // Sits outside the branch so that a missing key and an empty target array fail alike.
  if (context.package.targets.empty()) manifest_fail("package has no [[target]] entries");
}

void read_dependencies_and_conflicts(const ManifestContext& context) {
  if (toml_has(context.root, "dependency")) {
    for (const ModToml& entry : toml_array(context.root, "dependency")) {
      ModDependency dependency;
      dependency.id = toml_string(entry, "id");
      dependency.version = toml_optional_string(entry, "version", "*");
      if (!mods_is_valid_id(dependency.id)) manifest_fail("invalid dependency id");
      context.package.dependencies.push_back(std::move(dependency));
    }
  }
  if (toml_has(context.root, "conflicts")) {
    // Unlike the sections above, this is a plain array of strings; an element of another type
    // throws in the conversion.
    const auto conflicts = toml::find<std::vector<std::string>>(context.root, "conflicts");
    for (const std::string& id : conflicts) {
      if (!mods_is_valid_id(id)) manifest_fail("invalid conflict id");
      context.package.conflicts.push_back(id);
    }
  }
}

}  // namespace

void manifest_read_package(ManifestContext& context, const std::filesystem::path& manifest) {
  const ModToml& root = context.root;
  ModPackage& package = context.package;
  package.format_version = static_cast<uint32_t>(toml_integer(root, "format_version"));
  // Kept at full width for the range check below: 4294967297 would be 1 after the cast to
  // uint32_t, but this copy is still refused.
  const int64_t format_version = toml_integer(root, "format_version");
  package.id = toml_string(root, "id");
  package.version = toml_string(root, "version");
  package.name = toml_string(root, "name");
  package.author = toml_optional_string(root, "author", "");
  read_author_links(context);
  package.description = toml_optional_string(root, "description", "");
  package.license = toml_optional_string(root, "license", "");
  package.source_name = toml_optional_string(root, "source_name", "");
  package.source_url = toml_optional_string(root, "source_url", "");
  if (!package.source_url.empty()) {
    if (!mods_is_http_link(package.source_url)) manifest_fail("source URL must use http or https");
    // The default name applies only when a URL is given; without source_url the name stays as
    // read, possibly empty.
    if (package.source_name.empty()) package.source_name = "Project page";
  }
  package.resolver = toml_optional_string(root, "resolver", "declarative");
  package.save_compatibility = toml_optional_string(root, "save_compatibility", "shared");
  package.channel = read_channel(toml_optional_string(root, "channel", "stable"));
  package.directory = manifest.parent_path();

  if (format_version < 1 || format_version > 9) manifest_fail("unsupported format_version");
  if (!mods_is_valid_id(package.id)) manifest_fail("invalid package id");
  // The version must also work as a folder name, so parsing as a version is not enough.
  if (!mods_parse_version(package.version).valid || !mods_is_safe_version_folder(package.version))
    manifest_fail("invalid semantic version");
  if (package.name.empty()) manifest_fail("package name is empty");
  // rfind with start 0 tests only the beginning of the string, so "builtin:x" passes and
  // "my-builtin:x" does not.
  if (package.resolver != "declarative" && package.resolver.rfind("builtin:", 0) != 0)
    manifest_fail("resolver must be declarative or builtin:<id>");
  if (package.save_compatibility != "shared" && package.save_compatibility != "isolated")
    manifest_fail("save_compatibility must be shared or isolated");
  package.prepare = toml_lenient_string(root, "prepare", "");
  if (!package.prepare.empty() && (!mods_is_valid_id(package.prepare) || format_version < 9))
    manifest_fail("media preparation requires format_version 9 and a valid provider id");

  read_targets(context);
  read_dependencies_and_conflicts(context);
}

}  // namespace VarnlodeV4
