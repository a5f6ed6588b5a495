// The plugin audit: registered plugins that no manifest of a package set
// declares can never run.
#include <algorithm>
#include <set>
#include <system_error>

#include "modpkg/modpkg.h"
#include "platform/print.h"

namespace fs = std::filesystem;

namespace VarnlodeV4 {

// Compares the plugin ids declared by manifests under the given folders with the registered ones.
// mods_audit_plugins walks each folder recursively, gathers declared ids in a set and lists
// registered ids missing from it; mods_report_plugin_audit prints the result and turns it into 0
// or 1. Problems with a folder or manifest are collected as errors, and the audit goes on.
ModPluginAudit mods_audit_plugins(const std::vector<fs::path>& folders) {
  ModPluginAudit audit;
  std::set<std::string> declared;
  for (const fs::path& folder : folders) {
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
      audit.errors.push_back(folder.string() + ": not a directory");
      continue;
    }
    fs::recursive_directory_iterator it(folder, code);
    // A failed construction or increment sets code, which ends this folder's walk and is reported
    // after the loop.
    for (; !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
      std::error_code type_code;
      if (!it->is_regular_file(type_code) || it->path().filename() != "manifest.toml") continue;
      ModPackage package;
      std::string error;
      // A manifest that cannot be read is not counted, and its plugins do not count as declared.
      if (!ModPackageManager::read_manifest(it->path(), package, &error)) {
        audit.errors.push_back(error);
        continue;
      }
      ++audit.manifests;
      for (const ModPlugin& plugin : package.plugins) declared.insert(plugin.id);
    }
    if (code) audit.errors.push_back(folder.string() + ": " + code.message());
  }
  audit.declared.assign(declared.begin(), declared.end());
  for (const std::string& id : mods_registered_plugin_ids())
    if (!declared.count(id)) audit.undeclared.push_back(id);
  return audit;
}

}  // namespace VarnlodeV4

namespace VarnlodeV4 {

int mods_report_plugin_audit(const std::vector<fs::path>& folders) {
  const ModPluginAudit audit = mods_audit_plugins(folders);
  const size_t registered = mods_registered_plugin_ids().size();
  platform_print_stdout("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                        static_cast<size_t>(audit.manifests), audit.declared.size(), registered);
  for (const std::string& error : audit.errors) platform_print_stdout("  manifest error: %s\n", error.c_str());
  for (const std::string& id : audit.undeclared)
    platform_print_stdout("  UNDECLARED (can never run): %s\n", id.c_str());
  // An empty folder list fails, since nothing was audited.
  const bool pass = !folders.empty() && audit.errors.empty() && audit.undeclared.empty();
  platform_print_stdout("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}

}  // namespace VarnlodeV4
