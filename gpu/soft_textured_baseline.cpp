// The textured rasteriser built for the baseline instruction set.
#define SOFT_TEXTURED_TARGET
#define SOFT_TEXTURED_WIDE_ROWS_APART 0
#include "gpu/soft_textured_raster.h"

namespace soft_textured {

SOFT_TEXTURED_TARGET __attribute__((flatten)) void raster_textured_baseline(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective) {
  raster_textured_body(t, tri, perspective, soft.weights);
}

}  // namespace soft_textured
