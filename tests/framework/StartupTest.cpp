// Startup and the loop over the platform's own Direct3D object on the headless display.
#include <gtest/gtest.h>

#include "framework/AppHarness.h"

namespace {

using Events = std::vector<std::string>;
namespace headless = scanblur::headless;

// Drives the application from Startup through RunLoop to teardown on the headless display, and
// checks the logged callbacks, the window, the message boxes and the queued quit message. RealRun
// gives each test a new app and resets the process-wide state it depends on, so leftovers of one
// test don't reach the next. Tests steer a run from onRenderFrame, which injects keys on chosen
// frames, or make startup fail at a chosen stage.
struct RealRun {
  // The app writes through a pointer to this log, so the log must outlive it; being declared
  // first, it is destroyed last.
  Events log;
  std::unique_ptr<RecordingApp> app;
  RealRun() {
    headless::Reset();
    pauseDepth = 0;
    fatalErrorShown = false;
    lastStatsTime = 0.0f;
    framesSinceStats = 0;
    app = std::make_unique<RecordingApp>(&log);
    app->windowTitle = "startup test";
  }
  ~RealRun() {
    // DestroyWindow sends its messages before it returns, so it has to run while the app object
    // still exists.
    if (app->window && IsWindow(app->window)) DestroyWindow(app->window);
    app.reset();
    MSG msg;
    // Empties the queue, including a WM_QUIT left by a failed startup, which could otherwise end
    // the next test's loop at once.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    headless::Reset();
    pauseDepth = 0;
    fatalErrorShown = false;
  }
  bool QuitQueued() {
    MSG msg;
    // PM_NOREMOVE leaves the message queued, so asking doesn't change the answer of a later call.
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
  }
};

TEST(Startup, WholeRunOnTheHeadlessDisplay) {
  RealRun run;
  ASSERT_EQ(run.app->Startup(GetModuleHandleA(nullptr)), S_OK);
  EXPECT_EQ(run.log, (Events{"InitOnce", "UpdateWindowStyle", "CreateDeviceResources", "AcquireVolatileResources"}));
  EXPECT_GT(run.app->acceptCalls, 0);
  ASSERT_NE(run.app->window, nullptr);
  EXPECT_EQ(run.app->focusWindow, run.app->window);
  EXPECT_EQ((HCURSOR)(ULONG_PTR)GetClassLongA(run.app->window, GCL_HCURSOR), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_NE(GetMenu(run.app->window), nullptr);
  RECT client;
  GetClientRect(run.app->window, &client);
  EXPECT_EQ(client.right - client.left, 400);
  EXPECT_EQ(client.bottom - client.top, 300);
  EXPECT_EQ(run.app->backBufferDesc.Width, 400u);
  EXPECT_EQ(run.app->backBufferDesc.Height, 300u);
  // rfind with position 0 can match only at the start, so a result of 0 means the description
  // begins with "HAL (".
  EXPECT_EQ(std::string(run.app->deviceDescription).rfind("HAL (", 0), 0u) << run.app->deviceDescription;
  EXPECT_TRUE(run.app->running);

  // Frames through the loop, then Esc through the accelerator table.
  const unsigned presentsBefore = headless::PresentCount();
  int frames = 0;
  run.app->onRenderFrame = [&] {
    // The key goes in while frame 5 is being rendered. That frame is still presented and no sixth
    // begins, hence exactly five more presents below.
    if (++frames == 5) headless::KeyPress(VK_ESCAPE);
  };
  run.log.clear();
  EXPECT_EQ(run.app->RunLoop(), 0);
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(headless::PresentCount(), presentsBefore + 5);
  EXPECT_NE(std::string(run.app->statsText).find("fps (400x300), X8R8G8B8"), std::string::npos)
      << run.app->statsText;
  EXPECT_EQ(run.log.back(), "CleanupOnce");
  EXPECT_EQ(run.app->window, nullptr);
  EXPECT_EQ(run.app->direct3D, nullptr);
  EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST(Startup, AltEnterTwiceThenEscThroughTheLoop) {
  RealRun run;
  ASSERT_EQ(run.app->Startup(GetModuleHandleA(nullptr)), S_OK);
  RECT before;
  GetWindowRect(run.app->window, &before);
  int frames = 0;
  bool wentFullscreen = false;
  run.app->onRenderFrame = [&] {
    ++frames;
    if (frames == 2) headless::Chord({VK_MENU}, VK_RETURN);
    if (frames == 4) {
      // The mode is read before the second chord is sent, so it shows the effect of the chord from
      // frame 2.
      wentFullscreen = !run.app->windowedMode;
      headless::Chord({VK_MENU}, VK_RETURN);
    }
    if (frames == 6) headless::KeyPress(VK_ESCAPE);
  };
  EXPECT_EQ(run.app->RunLoop(), 0);
  EXPECT_TRUE(wentFullscreen);
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(run.app->window, nullptr);
}

TEST(Startup, NoUsableDeviceAfterTheWindowExistsClosesIt) {
  RealRun run;
  // Every mode is too small, so nothing is enumerated.
  headless::SetDisplayModes({{320, 240, 60, D3DFMT_X8R8G8B8}}, {320, 240, 60, D3DFMT_X8R8G8B8});
  EXPECT_EQ(run.app->Startup(GetModuleHandleA(nullptr)), NoUsableDevice);
  std::vector<headless::MessageBoxRecord> boxes = headless::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not find any compatible Direct3D\ndevices.\n\nThis sample will now exit.");
  EXPECT_EQ(boxes[0].caption, "startup test");
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_TRUE(boxes[0].type & MB_ICONERROR);
  EXPECT_EQ(run.app->direct3D, nullptr);
  EXPECT_EQ(run.app->window, nullptr);
  EXPECT_TRUE(run.QuitQueued());
  // InitOnce is absent because the device search fails before it is reached, yet CleanupOnce still
  // runs.
  EXPECT_EQ(run.log, (Events{"CleanupOnce"}));
}

TEST(Startup, FailingInitOnceCreatesNoDevice) {
  RealRun run;
  run.app->results["InitOnce"] = {E_FAIL};
  EXPECT_EQ(run.app->Startup(GetModuleHandleA(nullptr)), E_FAIL);
  // CleanupOnce follows even when InitOnce itself failed, so cleanup must cope with a
  // half-finished setup.
  EXPECT_EQ(run.log, (Events{"InitOnce", "CleanupOnce"}));
  EXPECT_EQ(run.app->device, nullptr);
  EXPECT_EQ(headless::MessageBoxes().size(), 1u);
  EXPECT_TRUE(run.QuitQueued());
}

void* NoMemory(size_t) { return nullptr; }

TEST(Startup, FailureBeforeTheWindowExistsClosesNothing) {
  RealRun run;
  SetGrowArrayAllocatorForTesting(&NoMemory);
  const HRESULT hr = run.app->Startup(GetModuleHandleA(nullptr));
  // The failing allocator is removed before any check, because a failed ASSERT leaves the test at
  // once and would keep it installed for later tests.
  SetGrowArrayAllocatorForTesting(nullptr);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  std::vector<headless::MessageBoxRecord> boxes = headless::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Not enough memory.\n\nThis sample will now exit.");
  EXPECT_EQ(run.app->window, nullptr);
  EXPECT_EQ(run.app->direct3D, nullptr);
  // With no window created there is none to close, so no quit message is posted and no callback is
  // logged.
  EXPECT_FALSE(run.QuitQueued());
  EXPECT_TRUE(run.log.empty());
}

}  // namespace
