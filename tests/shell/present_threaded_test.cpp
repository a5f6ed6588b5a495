// Present shots of threaded rendering: the stream table drawn and presented
// through the render worker, with and without the present thread, gives the
// direct renderer's PNG bytes.
#include <fstream>
#include <iterator>

#include "present_fixture.h"
#include "tests/render_gl/gl_streams.h"

namespace {

using namespace gl_streams;

class PresentThreaded : public Present {
 protected:
  // The shot of the known picture with the case drawn over it, as file bytes.
  // With slots the worker's present goes through the present thread.
  std::vector<char> shot_bytes(const Words& words, int frames, int slots = 0) {
    stop();
    start(1);
    gl_dithering(0);
    if (frames > 0) {
      std::string said;
      EXPECT_EQ(start_render_thread(frames, slots, &said), 1);
      EXPECT_EQ(gl_present_thread_on(), slots > 0 ? 1 : 0) << said;
      // Records of several frames in flight before the present.
      for (size_t at = 0; at < words.size(); at += 7) {
        gp0(Words(words.begin() + long(at), words.begin() + long(std::min(words.size(), at + 7))));
        gl_rt_frame_boundary();
      }
    } else {
      gp0(words);
    }
    const std::string path = (dir.path() / ("threaded" + std::to_string(++shots) + ".png")).string();
    EXPECT_TRUE(shell_request_present_shot(path.c_str()));
    gl_present_display(0, 0, 320, 240, 0, 0);
    gl_ring_drain();
    if (frames > 0) {
      EXPECT_EQ(gl_rt_presents_recorded(), 1u);
    }
    gl_rt_stop();
    gl_configure_present_thread(0, 3);
    gl_dithering(1);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(PresentThreaded, StreamTableShotsMatchTheDirectRenderer) {
  for (const StreamCase& c : exact_cases()) {
    const std::vector<char> direct = shot_bytes(c.words, 0);
    ASSERT_FALSE(direct.empty()) << c.name;
    for (const int frames : {1, 3}) EXPECT_TRUE(shot_bytes(c.words, frames) == direct) << c.name << " " << frames;
  }
}

// The worker draws the shot into a present slot and the present thread
// swaps it: the file is the direct renderer's all the same.
TEST_F(PresentThreaded, StreamTableShotsThroughThePresentThreadMatchTheDirectRenderer) {
  for (const StreamCase& c : exact_cases()) {
    const std::vector<char> direct = shot_bytes(c.words, 0);
    ASSERT_FALSE(direct.empty()) << c.name;
    for (const int slots : {2, 4}) {
      for (const int frames : {1, 3}) {
        EXPECT_TRUE(shot_bytes(c.words, frames, slots) == direct)
            << c.name << " " << frames << " frame(s) in flight, " << slots << " slots";
      }
    }
  }
}

}  // namespace
