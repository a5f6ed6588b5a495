// Register values that the code of one function fixes wherever it runs:
// constants built by LUI, ORI and ADDIU, followed along every path of the
// function from its entries. They decide only what the translation tries
// first (a fast path for main RAM), never what it does, so the common
// conventions serve where the code alone cannot tell: a call keeps the
// saved registers and the stack pointer, and code entered other than
// through the function's own paths is not followed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "tools/recompiler/recompiler.h"

namespace VarnlodeV4 {

// Each register's value before an instruction, nullopt where it varies.
using KnownValues = std::array<std::optional<std::uint32_t>, 32>;

// The values before each instruction of `f` that its paths reach, keyed by
// compile address.
std::map<std::uint32_t, KnownValues> known_register_values(const Recompiler& rec, const FunctionPlan& f);

}  // namespace VarnlodeV4
