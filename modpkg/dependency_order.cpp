// Active packages in dependency order, with cycles reported.
#include <algorithm>

#include "modpkg/plan_internal.h"

namespace VarnlodeV4 {

namespace {

enum class Mark { visiting, done };

// Depth first: a package joins the plan after its active dependencies, and inactive ones are
// passed over.
void visit(const std::string& id, const ModActivePackages& active, std::map<std::string, Mark>& marks, ModPlan& plan) {
  const auto mark = marks.find(id);
  if (mark != marks.end()) {
    // Meeting a package still being visited means a cycle, which is reported but not fatal. If A
    // and B need each other, starting at A reports A and the plan gets B, then A.
    if (mark->second == Mark::visiting) plan.messages.push_back("dependency cycle includes " + id);
    return;
  }
  marks[id] = Mark::visiting;
  const ModPackage* package = active.at(id);
  std::vector<std::string> dependencies;
  for (const ModDependency& dependency : package->dependencies)
    if (active.count(dependency.id)) dependencies.push_back(dependency.id);
  // Sorting makes the order independent of how the manifest lists its dependencies.
  std::sort(dependencies.begin(), dependencies.end());
  for (const std::string& dependency : dependencies) visit(dependency, active, marks, plan);
  marks[id] = Mark::done;
  plan.packages.push_back(package);
}

}  // namespace

void mods_dependency_walk(const ModActivePackages& active, ModPlan& plan) {
  std::map<std::string, Mark> marks;
  for (const auto& [id, package] : active) visit(id, active, marks, plan);
}

}  // namespace VarnlodeV4
