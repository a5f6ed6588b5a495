// Private to the selection code: one constraint under a selection record.
#pragma once

#include <string>

#include "modpkg/modpkg.h"

namespace VarnlodeV4 {

// True when the constraint's owner is missing or off, or the constraint holds.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error = nullptr);

}  // namespace VarnlodeV4
