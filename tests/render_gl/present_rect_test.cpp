// Where the picture lands in the window, on either present path.
#include <gtest/gtest.h>

#include "render_gl/present_rect.h"

namespace {

// The name is printed with a failed check, since all cases share one loop.
struct RectCase {
  const char* name;
  PresentPlacement placement;
  PresentRect rect;
};

// A placement given by the output's size in pixels. Fill and aspect are strings and stay null
// unless a case sets them.
PresentPlacement output(int w, int h, bool four_three, int lines, const char* fill = nullptr,
                        const char* aspect = nullptr) {
  PresentPlacement p;
  p.output_w = w;
  p.output_h = h;
  p.four_three = four_three;
  p.lines = lines;
  p.fill_screen = fill;
  p.output_aspect = aspect;
  return p;
}

// A placement given by a logical width and a scale; the output size keeps its default.
PresentPlacement logical(int scale, bool four_three, int lines, int logical_width) {
  PresentPlacement p;
  p.scale = scale;
  p.four_three = four_three;
  p.lines = lines;
  p.logical_width = logical_width;
  return p;
}

TEST(PresentRect, PlacesThePictureAtItsAspect) {
  // The helper has no parameter for a display aspect, so 16:9 is set on the result.
  PresentPlacement wide = output(1920, 1080, false, 240);
  wide.aspect_num = 16;
  wide.aspect_den = 9;
  // 4:3 in 1080 rows is 1440 wide, leaving 240 on each side. 21:9 gives 1920 * 9 / 21 = 822
  // rounded down, so y is 129. 176 of 240 lines give 792 rows, and 224 logical lines are doubled
  // to 448 of 480, so y is 16.
  const RectCase cases[] = {
      {"4:3 pillarboxed", output(1920, 1080, true, 240, "0"), {240, 0, 1440, 1080}},
      {"output aspect 16:9", output(1920, 1080, true, 240, "0", "16:9"), {0, 0, 1920, 1080}},
      {"output aspect 21:9", output(1920, 1080, true, 240, nullptr, "21:9"), {0, 129, 1920, 822}},
      {"fill screen", output(1920, 1080, true, 240, "1", "21:9"), {0, 0, 1920, 1080}},
      {"176 lines", output(1920, 1080, true, 176, "0"), {240, 144, 1440, 792}},
      {"224 lines keep the height", output(1920, 1080, true, 224, "0"), {240, 0, 1440, 1080}},
      {"display aspect 16:9", wide, {0, 0, 1920, 1080}},
      {"tall output letterboxed", output(640, 960, true, 240), {0, 240, 640, 480}},
      {"logical 320x240", logical(1, true, 240, 640), {0, 0, 640, 480}},
      {"logical 256x224", logical(1, true, 224, 640), {0, 16, 640, 448}},
      {"logical wide width", logical(2, false, 240, 1706), {0, 0, 1706, 960}},
      {"logical 4:3 in a wide width", logical(2, true, 240, 1706), {213, 0, 1280, 960}},
  };
  for (const RectCase& c : cases) {
    const PresentRect rect = shell_present_rect(c.placement);
    EXPECT_EQ(rect.x, c.rect.x) << c.name;
    EXPECT_EQ(rect.y, c.rect.y) << c.name;
    EXPECT_EQ(rect.w, c.rect.w) << c.name;
    EXPECT_EQ(rect.h, c.rect.h) << c.name;
  }
}

}  // namespace
