// A large guest program built from templates of compiled MIPS code, for
// measuring the recompiler's output and its compile cost at game scale.
#pragma once

#include <cstdint>

#include "tools/recompiler/recompiler.h"

namespace VarnlodeV4 {

struct ScaleProgramShape {
  std::uint32_t instructions = 50000;       // the whole program, the large function included
  std::uint32_t large_function = 10000;     // one function this long; 0 for none
  std::uint32_t seed = 1;
};

// An ELF-like input: the code at 0x80010000 with a function symbol for each
// function. Function sizes follow compiled code (mostly tens to hundreds of
// instructions, a few in the thousands); blocks average about six
// instructions.
GuestInput scale_program(const ScaleProgramShape& shape);

}  // namespace VarnlodeV4
