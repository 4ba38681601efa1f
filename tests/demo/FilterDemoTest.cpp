// The demo through the real framework on the headless backend, run from media/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "demo/DemoProcess.h"
#include "demo/FilterDemoApp.h"
#include "platform/win32/headless.h"

namespace {

using scanblur::headless::Frame;

// The demo, stopped after a given number of frames; each frame may run a check first.
class SteppedDemo : public FilterDemoApp {
 public:
  // The count must be at least 1, since the window is closed only when the number of drawn frames
  // equals it.
  explicit SteppedDemo(int frames) : framesWanted(frames) {}

  // Runs the base set-up, then counts the client pixels that differ from the top-left one, in a
  // band twenty rows high across the middle half of the window. For a 512 by 512 client area that
  // is x 128 to 383 and y 246 to 265. The base result is returned whatever the count.
  HRESULT InitOnce() override {
    HRESULT hr = FilterDemoApp::InitOnce();
    int width = 0, height = 0;
    std::vector<DWORD> pixels = scanblur::headless::ClientPixels(window, &width, &height);
    if (width > 0 && height > 0) {
      const DWORD background = pixels[0];
      for (int y = height / 2 - 10; y < height / 2 + 10; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x)
          if (pixels[(size_t)y * width + x] != background) ++loadingTextPixels;
    }
    return hr;
  }

  HRESULT RenderFrame() override {
    if (beforeFrame) beforeFrame(*this, framesDrawn);
    HRESULT hr = FilterDemoApp::RenderFrame();
    // The close is posted, not sent, so this frame returns before the window handles it. Testing
    // for equality posts it once, even if further frames are drawn.
    if (++framesDrawn == framesWanted) PostMessageA(window, WM_CLOSE, 0, 0);
    return hr;
  }

  int framesWanted;
  int framesDrawn = 0;
  int loadingTextPixels = 0;
  // Gets the app and the zero-based index of the frame about to be drawn. It may stay empty.
  std::function<void(SteppedDemo&, int)> beforeFrame;
};

class FilterDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scanblur::headless::Reset();
    // Each test stands for a new process: the framework's process-wide state starts afresh.
    pauseDepth = 0;
    fatalErrorShown = false;
    char cwd[4096];
    // Saved before the change of folder, because TearDown goes back to it.
    previous = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(SCANBLUR_SOURCE_DIR "/media"), 0);
  }
  // Also brings back a test that has moved to another folder itself.
  void TearDown() override { ASSERT_EQ(chdir(previous.c_str()), 0); }

  // Gives -1 when start-up fails, otherwise the message loop's exit value.
  static int Run(SteppedDemo& app) {
    if (FAILED(app.Startup(GetModuleHandleA(nullptr)))) {
      // A process would exit here; take the quit message the closed window posted, so that the
      // next test's app does not stop at its first GetMessage.
      MSG msg;
      // The loop also ends when the queue is empty. The cap stops it if messages keep coming
      // without a quit.
      for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        if (msg.message == WM_QUIT) break;
      return -1;
    }
    return app.RunLoop();
  }
  std::string previous;
};

// The mask drops the top byte, so 0xFFFFFF00 and 0x00FFFF00 both count as yellow.
bool IsOverlayYellow(DWORD pixel) { return (pixel & 0xFFFFFF) == 0xFFFF00; }

TEST_F(FilterDemoTest, RunsShowsLoadingTextAndOverlayLines) {
  SteppedDemo app(3);
  EXPECT_EQ(Run(app), 0);
  EXPECT_EQ(app.framesDrawn, 3);
  EXPECT_TRUE(scanblur::headless::MessageBoxes().empty());
  EXPECT_GT(app.loadingTextPixels, 20) << "no loading text painted";

  Frame frame;
  ASSERT_TRUE(scanblur::headless::LastFrame(&frame));
  ASSERT_EQ(frame.width, 512u);
  ASSERT_EQ(frame.height, 512u);
  int yellowInTextBand = 0, yellowAbove = 0;
  for (UINT y = 0; y < frame.height; ++y)
    for (UINT x = 0; x < frame.width; ++x) {
      bool yellow = IsOverlayYellow(frame.pixels[y * frame.width + x]);
      // Rows 440 to 451 go into neither count, which leaves a margin above the text band.
      if (y >= 452)
        yellowInTextBand += yellow;
      else if (y < 440)
        yellowAbove += yellow;
    }
  EXPECT_GT(yellowInTextBand, 300);
  EXPECT_EQ(yellowAbove, 0);
}

TEST_F(FilterDemoTest, EffectSizesFollowTheRadius) {
  SteppedDemo app(10);
  struct Case {
    float radius;
    float size;
  } cases[] = {{15.0f, 16.0f}, {15.99f, 16.0f}, {-0.99f, 1.0f}, {-0.5f, 1.0f}, {3.2f, 4.0f},
               // A radius whose whole part is no int saturates; NaN has none.
               {1e30f, 2147483648.0f}, {-1e30f, -2147483647.0f}, {INFINITY, 2147483648.0f}, {NAN, 1.0f}};
  std::vector<std::pair<float, float>> seen;
  app.beforeFrame = [&](SteppedDemo& demo, int frame) {
    if (frame >= (int)(sizeof cases / sizeof cases[0])) return;
    demo.filterRadius = cases[frame].radius;
    demo.UpdateFilterSizeParams();
    float size = 0, inverse = 0;
    demo.effect->GetFloat("SIZE", &size);
    demo.effect->GetFloat("INV_SIZE2", &inverse);
    seen.push_back({size, inverse});
  };
  ASSERT_EQ(Run(app), 0);
  ASSERT_EQ(seen.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, cases[i].size) << "radius " << cases[i].radius;
    EXPECT_FLOAT_EQ(seen[i].second, (float)(1.0 / (cases[i].size * cases[i].size)));
  }
}

// Draws at two fixed times and reads back the world matrix left on the device. The x offset goes
// from 2 at time zero to 0 at pi, as 1 + cos(time) would, while y stays at 1.
TEST_F(FilterDemoTest, ModelSwingsAroundItsCentre) {
  SteppedDemo app(1);
  D3DXMATRIX atZero, atPi;
  app.beforeFrame = [&](SteppedDemo& demo, int) {
    D3DXMatrixIdentity(&demo.world);
    demo.appTime = 0.0f;
    // The qualified call bypasses the override, which would otherwise run this hook again without
    // end and count extra frames.
    demo.FilterDemoApp::RenderFrame();
    demo.device->GetTransform(D3DTS_WORLD, &atZero);
    demo.appTime = (float)M_PI;
    demo.FilterDemoApp::RenderFrame();
    demo.device->GetTransform(D3DTS_WORLD, &atPi);
  };
  ASSERT_EQ(Run(app), 0);
  EXPECT_NEAR(atZero._41, 2.0f, 1e-5f);
  EXPECT_NEAR(atZero._42, 1.0f, 1e-5f);
  EXPECT_NEAR(atZero._43, 0.0f, 1e-5f);
  EXPECT_NEAR(atPi._41, 0.0f, 1e-5f);
  EXPECT_NEAR(atPi._42, 1.0f, 1e-5f);
}

// How far a value moves depends on the time that passes, so the table holds only the direction of
// each change.
TEST_F(FilterDemoTest, KeyPairs) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int radiusSign, yawSign, pitchSign, distanceSign;
  } cases[] = {
      {"Q raises the radius", {'Q'}, +1, 0, 0, 0},
      {"W lowers the radius", {'W'}, -1, 0, 0, 0},
      {"Q and W together", {'Q', 'W'}, 0, 0, 0, 0},
      {"left turns", {VK_LEFT}, 0, +1, 0, 0},
      {"left and right together", {VK_LEFT, VK_RIGHT}, 0, 0, 0, 0},
      {"up and Z", {VK_UP, 'Z'}, 0, 0, +1, +1},
      {"down and X", {VK_DOWN, 'X'}, 0, 0, -1, -1},
  };
  // There is no tolerance: opposite keys held together must leave the value exactly as it was.
  auto sign = [](float delta) { return delta > 0 ? 1 : (delta < 0 ? -1 : 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each case clears the headless state itself.
    scanblur::headless::Reset();
    SteppedDemo app(8);
    float radius = 0, yaw = 0, pitch = 0, distance = 0;
    app.beforeFrame = [&](SteppedDemo& demo, int frame) {
      if (frame == 1) {
        // The starting values are taken before the keys go down, so the later differences include
        // all of their effect.
        radius = demo.filterRadius, yaw = demo.yaw, pitch = demo.pitch, distance = demo.cameraDistance;
        for (int key : c.keys) scanblur::headless::KeyDown(key);
      }
      if (frame == 7) usleep(20000);  // some time passes with the keys held
    };
    ASSERT_EQ(Run(app), 0);
    for (int key : c.keys) scanblur::headless::KeyUp(key);
    EXPECT_EQ(sign(app.filterRadius - radius), c.radiusSign);
    EXPECT_EQ(sign(app.yaw - yaw), c.yawSign);
    EXPECT_EQ(sign(app.pitch - pitch), c.pitchSign);
    EXPECT_EQ(sign(app.cameraDistance - distance), c.distanceSign);
  }
}

// One update of a quarter second with keys held: the turns and the eye move one unit per second,
// the radius ten; the world is the yaw's turn, then the pitch's, and the eye sits at the distance.
TEST_F(FilterDemoTest, KeyRatesPerSecond) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    float radius, yaw, pitch, distance;  // the change in a quarter second
  } cases[] = {
      {"Q", {'Q'}, 2.5f, 0, 0, 0},          {"W", {'W'}, -2.5f, 0, 0, 0},
      {"left", {VK_LEFT}, 0, 0.25f, 0, 0},  {"right", {VK_RIGHT}, 0, -0.25f, 0, 0},
      {"up", {VK_UP}, 0, 0, 0.25f, 0},      {"down", {VK_DOWN}, 0, 0, -0.25f, 0},
      {"Z", {'Z'}, 0, 0, 0, 0.25f},         {"X", {'X'}, 0, 0, 0, -0.25f},
      {"Q, left, down and X", {'Q', VK_LEFT, VK_DOWN, 'X'}, 2.5f, 0.25f, -0.25f, -0.25f},
  };
  struct Seen {
    float before[4], after[4], size;
    D3DXMATRIX world, view;
  };
  std::vector<Seen> seen;
  SteppedDemo app(2);
  app.beforeFrame = [&](SteppedDemo& demo, int frame) {
    if (frame != 1) return;
    float* values[4] = {&demo.filterRadius, &demo.yaw, &demo.pitch, &demo.cameraDistance};
    for (const Case& c : cases) {  // one update each, from where the one before left the camera
      Seen s;
      for (int i = 0; i < 4; ++i) s.before[i] = *values[i];
      for (int key : c.keys) scanblur::headless::KeyDown(key);
      demo.frameDelta = 0.25f;
      demo.UpdateFrame();
      for (int key : c.keys) scanblur::headless::KeyUp(key);
      for (int i = 0; i < 4; ++i) s.after[i] = *values[i];
      s.world = demo.world;
      s.view = demo.view;
      demo.effect->GetFloat("SIZE", &s.size);
      seen.push_back(s);
    }
  };
  ASSERT_EQ(Run(app), 0);
  ASSERT_EQ(seen.size(), sizeof cases / sizeof cases[0]);
  for (size_t n = 0; n < seen.size(); ++n) {
    const Case& c = cases[n];
    const Seen& s = seen[n];
    SCOPED_TRACE(c.name);
    const float expected[4] = {c.radius, c.yaw, c.pitch, c.distance};
    const char* names[4] = {"radius", "yaw", "pitch", "distance"};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.after[i] - s.before[i], expected[i], 1e-5f) << names[i];
    EXPECT_EQ(s.size, (float)((int)s.after[0] + 1));
    D3DXMATRIX turnY, turnX, expectedWorld;
    D3DXMatrixRotationY(&turnY, s.after[1]);
    D3DXMatrixRotationX(&turnX, s.after[2]);
    D3DXMatrixMultiply(&expectedWorld, &turnY, &turnX);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(s.world.m[k / 4][k % 4], expectedWorld.m[k / 4][k % 4], 1e-6f) << k;
    EXPECT_NEAR(s.view._43, s.after[3], 1e-5f);  // the eye at (0, 0, -distance) looking at the origin
  }
}

// The models are in the current folder, the effect neither there nor in the media folder.
TEST_F(FilterDemoTest, MissingEffectReportsAndStops) {
  char cwd[4096];
  std::string media = getcwd(cwd, sizeof cwd);
  char pattern[] = "/tmp/scanblur-demo-XXXXXX";
  std::string work = mkdtemp(pattern);
  std::string copy = "cp '" + media + "'/*.x '" + media + "'/*.png '" + work + "'/";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  ASSERT_EQ(chdir(work.c_str()), 0);
  setenv("SCANBLUR_SAMPLES_PATH", work.c_str(), 1);  // no media folder below it
  SteppedDemo app(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(app), -1);
  std::string trace = testing::internal::GetCapturedStderr();
  unsetenv("SCANBLUR_SAMPLES_PATH");
  EXPECT_EQ(app.framesDrawn, 0);
  // The trace line names the demo's source relative to the source tree, as a user reads it.
  EXPECT_EQ(trace.rfind("demo/FilterDemoApp.cpp(", 0), 0u) << trace;
  EXPECT_NE(trace.find("): CreateEffectFromFile (hlsl.fx) hr=0x"), std::string::npos) << trace;
  bool fatalShown = false;
  for (const auto& box : scanblur::headless::MessageBoxes())
    if (box.caption == "main" && box.text.find("This sample will now exit.") != std::string::npos) fatalShown = true;
  EXPECT_TRUE(fatalShown);
  ASSERT_EQ(std::system(("rm -rf '" + work + "'").c_str()), 0);
}

// The effect and the models come through the media search from any folder.
TEST_F(FilterDemoTest, RunsFromAnUnrelatedFolder) {
  ASSERT_EQ(chdir("/"), 0);
  unsetenv("SCANBLUR_SAMPLES_PATH");  // the checkout's media
  SteppedDemo app(2);
  EXPECT_EQ(Run(app), 0);
  EXPECT_EQ(app.framesDrawn, 2);
  for (const auto& box : scanblur::headless::MessageBoxes()) ADD_FAILURE() << box.text;
}

std::string ReadText(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::string text;
  if (!file) return text;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to, bool all = false) {
  for (size_t at = text.find(from); at != std::string::npos; at = all ? text.find(from, at + to.size()) : std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// A broken model of the program's own, or an effect that compiles but lacks what the frame uses,
// is a media failure: one fatal "Could not load required media." box, no fall-back to the reference
// device, and a trace line that names the file and what is wrong.
TEST_F(FilterDemoTest, BrokenMediaIsAMediaFailure) {
  const std::string media = SCANBLUR_SOURCE_DIR "/media/";
  const std::string ufo = ReadText(media + "ufo.x"), map = ReadText(media + "map.x"), fx = ReadText(media + "hlsl.fx");
  ASSERT_FALSE(ufo.empty() || map.empty() || fx.empty());
  std::string noise(4096, '\0');
  unsigned state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
  const struct {
    const char* name;
    const char* file;
    std::string content;
    std::vector<std::string> traced;
  } cases[] = {
      {"ufo.x cut in half", "ufo.x", ufo.substr(0, ufo.size() / 2), {"LoadCar", "ufo.x"}},
      {"ufo.x of random bytes", "ufo.x", noise, {"LoadCar", "ufo.x"}},
      {"ufo.x claiming 4000000000 vertices", "ufo.x", Replaced(ufo, "  2406;\n", "  4000000000;\n"), {"LoadCar", "ufo.x"}},
      {"map.x with a face past its vertices", "map.x", Replaced(map, "  3;0,2,3;,", "  3;0,2,99999;,"),
       {"Load BG", "map.x"}},
      {"empty hlsl.fx", "hlsl.fx", "", {"hlsl.fx", "technique \"TShader\""}},
      {"no technique TShader", "hlsl.fx", Replaced(fx, "technique TShader", "technique Other"),
       {"hlsl.fx", "technique \"TShader\""}},
      {"TShader of two passes", "hlsl.fx", fx.substr(0, fx.find("    pass Visible")) + "}\n",
       {"hlsl.fx", "three passes"}},
      {"no SrcMap", "hlsl.fx", Replaced(fx, "SrcMap", "SourceMap", true), {"hlsl.fx", "texture \"SrcMap\""}},
      {"no WeightMap", "hlsl.fx", Replaced(fx, "WeightMap", "Weights", true), {"hlsl.fx", "texture \"WeightMap\""}},
      {"SrcMap not a texture", "hlsl.fx", Replaced(Replaced(fx, "texture SrcMap;", "float SrcMap;"), "<SrcMap>", "<WeightMap>", true),
       {"hlsl.fx", "texture \"SrcMap\""}},
      {"no SIZE", "hlsl.fx", Replaced(fx, "SIZE", "EXTENT", true), {"hlsl.fx", "float \"SIZE\""}},
  };
  char pattern[] = "/tmp/scanblur-media-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.content, ReadText(media + c.file)) << "the case changes nothing";
    scanblur::headless::Reset();
    pauseDepth = 0;
    fatalErrorShown = false;
    // The working directory holds the broken file and the effect; the rest is found in media/.
    for (const char* name : {"ufo.x", "map.x", "hlsl.fx"}) {
      const std::string text = std::string(name) == c.file ? c.content : ReadText(media + name);
      std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStderr();
    int result;
    {
      SteppedDemo app(1);
      result = Run(app);
    }
    const std::string trace = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(SCANBLUR_SOURCE_DIR "/media"), 0);
    EXPECT_EQ(result, -1) << "the demo started";
    std::vector<std::string> boxes;
    for (const auto& box : scanblur::headless::MessageBoxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, std::vector<std::string>{"Could not load required media.\n\nThis sample will now exit."});
    for (const std::string& word : c.traced) EXPECT_NE(trace.find(word), std::string::npos) << word << " in: " << trace;
  }
  for (const char* name : {"ufo.x", "map.x", "hlsl.fx"}) std::remove((dir + "/" + name).c_str());
  rmdir(dir.c_str());
}

// A process that stops on an error exits non-zero: a fatal message at start-up or while running,
// or a frame that fails and so closes the window.
TEST_F(FilterDemoTest, ProcessExitsNonZeroAfterAnError) {
  // A fatal error raised by a message the loop handles, as a failed reset's is.
  struct FatalOnMessage : SteppedDemo {
    FatalOnMessage() : SteppedDemo(3) {}
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_APP) ShowErrorMessage(ResetFailed, Fatal);
      return SteppedDemo::HandleMessage(hwnd, message, wParam, lParam);
    }
  };
  struct FailingFrame : SteppedDemo {
    FailingFrame() : SteppedDemo(3) {}
    HRESULT UpdateFrame() override { return framesDrawn == 1 ? E_FAIL : SteppedDemo::UpdateFrame(); }
  };
  char pattern[] = "/tmp/scanblur-demo-XXXXXX";
  const std::string empty = mkdtemp(pattern);
  struct Case {
    const char* name;
    const char* directory;  // working directory; null: media/
    std::function<std::unique_ptr<SteppedDemo>()> make;
    bool zero;
  } cases[] = {
      {"three frames, then the window closes", nullptr, [] { return std::make_unique<SteppedDemo>(3); }, true},
      {"no media at start-up", empty.c_str(), [] { return std::make_unique<SteppedDemo>(3); }, false},
      {"a fatal error while running", nullptr,
       [] {
         auto app = std::make_unique<FatalOnMessage>();
         app->beforeFrame = [](SteppedDemo& demo, int frame) {
           if (frame == 1) PostMessageA(demo.window, WM_APP, 0, 0);
         };
         return std::unique_ptr<SteppedDemo>(std::move(app));
       },
       false},
      {"a failing frame", nullptr, [] { return std::unique_ptr<SteppedDemo>(std::make_unique<FailingFrame>()); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scanblur::headless::Reset();
    pauseDepth = 0;
    fatalErrorShown = false;
    if (c.directory) {
      ASSERT_EQ(chdir(c.directory), 0);
      setenv("SCANBLUR_SAMPLES_PATH", "", 1);  // no media folder to search either
    }
    int code;
    {
      std::unique_ptr<SteppedDemo> app = c.make();
      code = RunApplicationProcess(*app, GetModuleHandleA(nullptr));
    }
    unsetenv("SCANBLUR_SAMPLES_PATH");
    ASSERT_EQ(chdir(SCANBLUR_SOURCE_DIR "/media"), 0);
    // Whatever a stopped process leaves in the queue goes with it.
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    EXPECT_EQ(code == 0, c.zero) << "exit code " << code;
  }
  rmdir(empty.c_str());
}

}  // namespace

namespace {

TEST_F(FilterDemoTest, ResizeAndFullscreenResetTheDevice) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    UINT width, height;
  } cases[] = {
      {"user resize", [](HWND w) { scanblur::headless::UserResize(w, 640, 400); }, 640, 400},
      {"Alt+Enter", [](HWND) { scanblur::headless::Chord({VK_MENU}, VK_RETURN); }, 1920, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scanblur::headless::Reset();
    SteppedDemo app(6);
    app.beforeFrame = [&](SteppedDemo& demo, int frame) {
      if (frame == 2) c.act(demo.window);
    };
    ASSERT_EQ(Run(app), 0);
    EXPECT_EQ(app.framesDrawn, 6);
    for (const auto& box : scanblur::headless::MessageBoxes()) ADD_FAILURE() << box.text;
    EXPECT_EQ(app.backBufferDesc.Width, c.width);
    EXPECT_EQ(app.backBufferDesc.Height, c.height);
    // The projection follows the new shape: a quarter turn of view upright, width over height across.
    EXPECT_NEAR(app.projection._22, 1.0f / std::tan(0.785398185f / 2), 1e-5f);
    EXPECT_NEAR(app.projection._22 / app.projection._11, (float)c.width / (float)c.height, 1e-5f);
  }
}

}  // namespace
