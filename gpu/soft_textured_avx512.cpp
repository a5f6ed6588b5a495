// The textured rasteriser built for AVX-512.
#define SOFT_TEXTURED_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))
// Only the 8-bit and 15-bit depths (1 and 2) go through the separate function; the other depths
// keep their wide-row loop inlined here too.
#define SOFT_TEXTURED_WIDE_ROWS_APART 1
#include "gpu/soft_textured_raster.h"

namespace soft_textured {

SOFT_TEXTURED_TARGET __attribute__((flatten)) void raster_textured_avx512(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective) {
  raster_textured_body(t, tri, perspective, soft.weights);
}

}  // namespace soft_textured
