// The two models through the real mesh loader and device, drawn as the demo draws its scene:
// the background fills the view from every angle the keys can turn to, and the saucer shows
// lit in front of it. The views are saved as PNG files in the build folder for a look.
#include <gtest/gtest.h>

#include <string>

#include "media/demo_scene.h"
#include "support/rendering_device.h"

namespace scanblur_test {
namespace {

constexpr DWORD kClearColour = 0xFFFF00FF;  // magenta: no surface of the models has it

struct SceneView : ::testing::Test {
  RenderingDevice real;
  DemoScene scene;

  void SetUp() override {
    ASSERT_EQ(real.status(), S_OK);
    ASSERT_TRUE(scene.Load(real.get()));
  }

  Picture Draw(const View& view, float time, bool withUfo) {
    real.get()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    scene.Draw(real.get(), view, time, withUfo);
    return real.ReadBackBuffer();
  }
};

TEST_F(SceneView, BackgroundFillsTheViewFromEveryAngle) {
  const View views[] = {
      {"start", 1.59461987f, -0.412715346f, 5.0f},
      {"turned half round", 4.73f, -0.41f, 5.0f},
      {"looking straight down", 0.3f, -1.57f, 5.0f},
      {"from under the ground", 0.8f, 1.1f, 5.0f},
      {"upside down", 2.0f, 3.14f, 5.0f},
      {"eye moved far out", 1.59f, -0.41f, 25.0f},
      {"eye almost at the centre", 5.5f, 0.2f, 0.3f},
      {"eye behind the centre", 1.59f, -0.41f, -4.0f},
  };
  int index = 0;
  for (const View& view : views) {
    Picture picture = Draw(view, 0.0f, true);
    ASSERT_EQ(picture.width, 512u) << view.name;
    int holes = 0;
    for (DWORD p : picture.pixels) holes += (p & 0xFFFFFF) == (kClearColour & 0xFFFFFF);
    EXPECT_EQ(holes, 0) << view.name;
    WritePng(std::string(SCANBLUR_BINARY_DIR) + "/tests/media-view-" + std::to_string(index++) + ".png", picture);
  }
}

// In the start view the saucer covers some thousand pixels, and the default light (along +z,
// from the eye's side) lights the side it shows.
TEST_F(SceneView, SaucerShowsLitInFrontOfTheBackground) {
  const View start = kStartView;
  for (float time : {0.0f, 1.5f, 3.1f, 4.7f}) {
    Picture without = Draw(start, time, false), with = Draw(start, time, true);
    int covered = 0;
    long brightness = 0;
    for (size_t i = 0; i < with.pixels.size(); ++i) {
      if (with.pixels[i] == without.pixels[i]) continue;
      ++covered;
      DWORD p = with.pixels[i];
      brightness += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    }
    EXPECT_GT(covered, 500) << "time " << time;
    EXPECT_LT(covered, 20000) << "time " << time;
    if (covered) {
      EXPECT_GT(brightness / covered, 3 * 80) << "time " << time << ": the saucer is dark";
    }
  }
}

}  // namespace
}  // namespace scanblur_test
