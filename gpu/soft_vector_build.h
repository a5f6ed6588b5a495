// The vector build of the rasteriser's hot paths that runs on this processor:
// such a path is compiled for wider vector units and for the baseline
// instruction set, with the same results (no contracted multiply-adds).
#pragma once

enum class SoftVectorBuild { kBaseline, kAvx2, kAvx512 };

// Decided once from the processor's features, unless overridden.
SoftVectorBuild soft_vector_build();
// The build every later path runs in: the given one (the processor must have
// it), or the processor's choice again with `use_override` 0. For tests that
// compare the builds.
void soft_set_vector_build_override(int use_override, SoftVectorBuild build);
