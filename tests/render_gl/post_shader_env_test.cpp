// PSX_POST_SHADER fixes the user preset for the whole run.
#include <gtest/gtest.h>

#include <string>

#include "render_gl/render_gl.h"

namespace {

TEST(PostShaderEnvironment, WinsOverEveryLaterPath) {
  testing::internal::CaptureStdout();
  post_shader("/elsewhere/other.pfx");
  post_shader(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  // The environment's file is tried once, at the first call, and fails once.
  const std::string line =
      "varnlode: post effect '/nonexistent/look.pfx' not loaded: cannot open '/nonexistent/look.pfx'";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
  EXPECT_EQ(out.find("other.pfx"), std::string::npos) << out;
  EXPECT_EQ(gl_post_shader_active(), 0);
}

}  // namespace
