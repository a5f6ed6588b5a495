// Internal to the recompiler: the pieces of the generated module.
#pragma once

#include <string>
#include <vector>

#include "tools/recompiler/recompiler.h"

namespace VarnlodeV4 {

std::string function_symbol(const Recompiler& rec, const FunctionPlan& f);
std::string entry_wrapper_symbol(const Recompiler& rec, std::uint32_t entry);
// The C++ definition of one translated function or shared body.
std::string emit_function(const Recompiler& rec, const FunctionPlan& f);
std::string emit_unit_header(const Recompiler& rec, const std::vector<std::string>& function_declarations);
// Resume stubs, no-code stubs, entry wrappers, tables, descriptors, initialiser.
std::string emit_tables(const Recompiler& rec);

}  // namespace VarnlodeV4
