/*
 * Follows the application from construction through start-up, frames, pauses and lost devices to
 * shutdown, and checks the order of its hooks on the way. Apart from the test of the constructor,
 * the tests drive a Harness whose log mixes hook calls with events of the fake device. Time comes
 * from ManualClock and stands still until a test advances it, which decides whether an animating
 * scene gets a frame. Shutdown has to release the resources, the device and the Direct3D object in
 * that order and run CleanupOnce a single time, even when a leak is reported halfway through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "framework/AppHarness.h"

namespace {

using Events = std::vector<std::string>;

// Uses AppBase without the harness, to see the state before start-up. The constructor registers
// the object as currentApp and takes one pause.
TEST(AppBaseLife, ConstructionDefaults) {
  // The depth is global, so it is zeroed first; the 1 expected below is then the constructor's own
  // pause.
  pauseDepth = 0;
  {
    AppBase app;
    EXPECT_EQ(currentApp, &app);
    EXPECT_EQ(pauseDepth, 1);
    EXPECT_FALSE(app.running);
    EXPECT_TRUE(app.windowedMode);
    EXPECT_TRUE(app.animating);
    EXPECT_STREQ(app.windowTitle, "D3D9 Application");
    EXPECT_EQ(app.initialClientWidth, 400);
    EXPECT_EQ(app.initialClientHeight, 300);
    EXPECT_STREQ(app.deviceDescription, "");
    EXPECT_STREQ(app.statsText, "");
  }
  // This app was never started, so its pause is cleared by hand for the tests that follow.
  pauseDepth = 0;
}

TEST(AppBaseLife, HookOrderOverAWholeRun) {
  Harness h;
  TakeMessageBoxes();
  ASSERT_EQ(h.BringUp(), S_OK);
  EXPECT_GT(h.app->acceptCalls, 0);
  EXPECT_EQ(h.TakeLog(), (Events{"InitOnce", "UpdateWindowStyle", "CreateDevice HAL", "CreateDeviceResources",
                                 "AcquireVolatileResources"}));
  EXPECT_TRUE(h.app->running);
  EXPECT_EQ(pauseDepth, 0);

  // Three frames through the loop, then the exit command.
  int frames = 0;
  h.Device()->onPresent = [&] {
    // Posted rather than sent, so the loop handles the exit after the third frame has finished and
    // not in the middle of its present.
    if (++frames == 3) PostMessageA(h.app->window, WM_COMMAND, CommandExit, 0);
    // Without this step the next frame would see no elapsed time and, as the scene is animating,
    // be skipped.
    ManualClock::Advance(0.01);
  };
  ManualClock::Advance(0.01);
  const INT exitCode = h.app->RunLoop();
  EXPECT_EQ(exitCode, 0);
  Events frame = {"UpdateFrame", "RenderFrame", "RefreshStatsText", "present"};
  Events expected;
  // Three frames of four events make 12, followed by the four events of shutdown. A fourth frame
  // would show up here as extra entries.
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), frame.begin(), frame.end());
  expected.insert(expected.end(), {"ReleaseVolatileResources", "DestroyDeviceResources", "device released",
                                   "CleanupOnce"});
  EXPECT_EQ(h.TakeLog(), expected);
  EXPECT_EQ(h.app->device, nullptr);
  EXPECT_EQ(h.app->direct3D, nullptr);
  // The Direct3D object has been released as often as it was acquired.
  EXPECT_EQ(h.d3d.references, 0u);
  EXPECT_EQ(h.app->window, nullptr);
  EXPECT_TRUE(TakeMessageBoxes().empty());
}

// The application runs only at depth 0, and the depth is not clamped. Two pauses and one unpause
// go 1, 2, 1 and stay paused; one pause and two unpauses go 1, 0, -1, which also counts as not
// running.
TEST(AppBaseLife, PauseDepthAndRunning) {
  struct Row {
    const char* name;
    // True pauses and false unpauses, applied in order from the depth of 0 that start-up leaves.
    std::vector<bool> calls;
    int32_t depth;
    bool running;
  } rows[] = {
      {"one pause", {true}, 1, false},
      {"pause and unpause", {true, false}, 0, true},
      {"nested pauses need as many unpauses", {true, true, false}, 1, false},
      {"one unpause too many", {true, false, false}, -1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    for (bool pause : row.calls) h.app->SetPaused(pause);
    EXPECT_EQ(pauseDepth, row.depth);
    EXPECT_EQ(h.app->running, row.running);
  }
}

TEST(AppBaseLife, PausedTimeDoesNotAdvanceRunTime) {
  Harness h;
  ASSERT_EQ(h.BringUp(), S_OK);
  ManualClock::Advance(2.0);
  ASSERT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
  EXPECT_NEAR(h.app->appTime, 2.0, 1e-3);

  h.app->SetPaused(true);
  h.app->SetPaused(true);   // nested: the clock stays halted at the first pause
  ManualClock::Advance(5.0);
  h.app->SetPaused(false);  // still paused
  ManualClock::Advance(5.0);
  h.app->SetPaused(false);  // the last unpause resumes
  ManualClock::Advance(0.5);
  ASSERT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
  // 2.0 seconds before the pause plus 0.5 after it. The 10 seconds spent paused enter neither the
  // run time nor the frame's delta.
  EXPECT_NEAR(h.app->appTime, 2.5, 1e-3);
  EXPECT_NEAR(h.app->frameDelta, 0.5, 1e-3);
}

TEST(AppBaseLife, FramesWithoutElapsedTime) {
  struct Row {
    const char* name;
    bool animating, stepOnce;
    Events expected;
  } rows[] = {
      {"animating: no time, no frame", true, false, {}},
      {"frozen scene is still drawn", false, false, {"RenderFrame", "RefreshStatsText", "present"}},
      {"frozen scene stepped once", false, true, {"UpdateFrame", "RenderFrame", "RefreshStatsText", "present"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    ASSERT_EQ(h.app->RenderEnvironmentFrame(), S_OK);  // takes up the time since the start
    h.TakeLog();
    // The clock is not advanced after the frame above, so the next one has an elapsed time of
    // zero. An animating scene then skips the frame, a frozen one is drawn without an update, and
    // stepOnce adds a single update.
    h.app->animating = row.animating;
    h.app->stepOnce = row.stepOnce;
    ASSERT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
    EXPECT_EQ(h.TakeLog(), row.expected);
    // The request is used up by the frame; otherwise a frozen scene would go on being updated.
    EXPECT_FALSE(h.app->stepOnce);
  }
}

TEST(AppBaseLife, FrozenSceneIsUpdatedOnceAfterAReset) {
  Harness h;
  ASSERT_EQ(h.BringUp(320, 240), S_OK);
  h.app->animating = false;
  SetWindowPos(h.app->window, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_EQ(h.app->CheckClientSizeChange(), S_OK);
  // A frozen scene gets no regular updates, so the reset asks for one, which lets the scene adapt
  // to the new size before it is drawn.
  EXPECT_TRUE(h.app->stepOnce);
  h.TakeLog();
  ManualClock::Advance(1.0);
  ASSERT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
  EXPECT_EQ(h.TakeLog(), (Events{"UpdateFrame", "RenderFrame", "RefreshStatsText", "present"}));
  // The single step is spent, so this frame only draws.
  ASSERT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
  EXPECT_EQ(h.TakeLog(), (Events{"RenderFrame", "RefreshStatsText", "present"}));
}

// A failing hook ends the frame at once: its code is returned, and neither the later hooks nor the
// present run.
TEST(AppBaseLife, FailingFrameHooksEndTheFrame) {
  struct Row {
    const char* name;
    const char* hook;
    Events expected;
  } rows[] = {
      {"update fails", "UpdateFrame", {"UpdateFrame"}},
      {"render fails", "RenderFrame", {"UpdateFrame", "RenderFrame"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    h.TakeLog();
    h.app->results[row.hook] = {E_FAIL};
    // An animating scene needs elapsed time, or the frame would be skipped before reaching the
    // hook.
    ManualClock::Advance(0.1);
    EXPECT_EQ(h.app->RenderEnvironmentFrame(), E_FAIL);
    EXPECT_EQ(h.TakeLog(), row.expected);
  }
}

TEST(AppBaseLife, LostDeviceWaitsThenResetsThenDraws) {
  Harness h;
  ASSERT_EQ(h.BringUp(), S_OK);
  FakeDevice* device = h.Device();
  device->presentResult = D3DERR_DEVICELOST;
  ManualClock::Advance(0.1);
  // Losing the device during present is not an error for the caller; the frame succeeds and only
  // sets the flag.
  ASSERT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
  EXPECT_TRUE(h.app->deviceIsLost);
  device->presentResult = S_OK;
  h.TakeLog();

  // The desktop format changed while the device was lost.
  h.d3d.adapters[0].desktop.Format = D3DFMT_R5G6B5;
  // One entry is used up per frame: the first frame just waits, the second resets, and the third
  // finds the device usable and draws.
  device->cooperativeLevels = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
  ManualClock::Advance(0.1);
  EXPECT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
  EXPECT_EQ(h.TakeLog(), (Events{"cooperative level"}));
  ManualClock::Advance(0.1);
  EXPECT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
  // The frame that resets does not draw; drawing resumes with the next one.
  EXPECT_EQ(h.TakeLog(), (Events{"cooperative level", "ReleaseVolatileResources", "reset", "AcquireVolatileResources"}));
  // A windowed device follows the desktop, so the format is read again before the reset and
  // reaches the new back buffer.
  EXPECT_EQ(h.app->settings.winMode.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(device->params.BackBufferFormat, D3DFMT_R5G6B5);
  ManualClock::Advance(0.1);
  EXPECT_EQ(h.app->RenderEnvironmentFrame(), S_OK);
  EXPECT_EQ(h.TakeLog(), (Events{"cooperative level", "UpdateFrame", "RenderFrame", "RefreshStatsText", "present"}));
  EXPECT_FALSE(h.app->deviceIsLost);
}

TEST(AppBaseLife, LostDeviceFailuresReachTheLoop) {
  struct Row {
    const char* name;
    HRESULT cooperative, reset, expected;
  } rows[] = {
      {"reset fails", D3DERR_DEVICENOTRESET, D3DERR_INVALIDCALL, D3DERR_INVALIDCALL},
      {"driver failure", D3DERR_DRIVERINTERNALERROR, S_OK, D3DERR_DRIVERINTERNALERROR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    // Set directly to start in the lost state without a failing present.
    h.app->deviceIsLost = true;
    h.Device()->cooperativeLevels = {row.cooperative};
    h.Device()->resetResult = row.reset;
    EXPECT_EQ(h.app->RenderEnvironmentFrame(), row.expected);
    // Matters for the row whose reset fails: volatile resources were released for the reset and
    // must not count as acquired afterwards. In the other row FAILED(S_OK) is false, so the check
    // holds regardless.
    EXPECT_FALSE(h.app->resourcesAcquired && FAILED(row.reset));
  }
}

TEST(AppBaseLife, LeakedDeviceReferenceShowsOneFatalBoxAndCleansUpOnce) {
  Harness h;
  TakeMessageBoxes();
  ASSERT_EQ(h.BringUp(), S_OK);
  // The last release then reports a reference that is still held, which the shutdown treats as
  // fatal.
  h.Device()->leakedReferences = 1;
  h.TakeLog();
  h.Send(WM_CLOSE);
  std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up)."
            "\n\nThis sample will now exit.");
  EXPECT_EQ(h.app->device, nullptr);
  Events log = h.TakeLog();
  // The fatal box appears during the close and itself closes the application. The inner close must
  // not repeat the cleanup that the outer one performs.
  EXPECT_EQ(std::count(log.begin(), log.end(), "CleanupOnce"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "device released"), 1);
  EXPECT_EQ(h.app->window, nullptr);
  EXPECT_EQ(h.d3d.references, 0u);
}

// A leak found while an operation shuts the device down closes the application from inside that
// operation (the fatal box releases the Direct3D object and destroys the window); the operation
// then stops instead of creating a device from what is gone.
TEST(AppBaseLife, LeakReportedInsideAnOperationEndsTheRunCleanly) {
  struct Row {
    const char* name;
    // Runs before BringUp, while act runs after it. A null act means that start-up itself is the
    // operation and has to fail.
    std::function<void(Harness&)> beforeStart;
    std::function<void(Harness&)> act;
  } rows[] = {
      {"switching to a fullscreen half on the reference device", nullptr,
       [](Harness& h) {
         h.PutFullscreenOnReference();
         h.Device()->leakedReferences = 1;
         h.Send(WM_COMMAND, CommandToggleFullscreen);
       }},
      {"accepting the settings dialog", nullptr,
       [](Harness& h) {
         h.Device()->leakedReferences = 1;
         scanblur::headless::ScriptDialog({scanblur::headless::DialogAction::ClickButton(IDOK)});
         h.Send(WM_COMMAND, CommandSettingsDialog);
       }},
      {"the fall-back after a failing resource hook",
       [](Harness& h) {
         h.app->results["CreateDeviceResources"] = {E_OUTOFMEMORY};
         // The previous function is copied into the wrapper; calling h.d3d.createDevice from
         // inside it would recurse without end.
         auto create = h.d3d.createDevice;
         h.d3d.createDevice = [&h, create](UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) {
           HRESULT hr = create(adapter, type, focus, flags, params, out);
           // Planted as soon as the device exists, since the failing resource hook shuts it down
           // before BringUp returns.
           if (SUCCEEDED(hr)) h.Device()->leakedReferences = 1;
           return hr;
         };
       },
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    TakeMessageBoxes();
    if (row.beforeStart) row.beforeStart(h);
    HRESULT started = h.BringUp();
    ASSERT_EQ(SUCCEEDED(started), row.act != nullptr);
    if (row.act) row.act(h);
    std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("A D3D object has a non-zero reference", 0), 0u) << boxes[0].text;
    Events log = h.TakeLog();
    auto released = std::find(log.begin(), log.end(), "device released");
    // Counting starts at the first release, so the creation at start-up is left out. The prefix
    // matches both "CreateDevice HAL" and "CreateDeviceResources", which rules out a new device as
    // well as new resources.
    EXPECT_EQ(std::count_if(released, log.end(), [](const std::string& e) { return e.rfind("CreateDevice", 0) == 0; }),
              0)
        << "a device created after the close";
    EXPECT_EQ(std::count(log.begin(), log.end(), "CleanupOnce"), 1);
    EXPECT_EQ(h.app->window, nullptr);
    EXPECT_EQ(h.app->device, nullptr);
    EXPECT_EQ(h.app->direct3D, nullptr);
    EXPECT_EQ(h.d3d.references, 0u);
  }
}

TEST(AppBaseLife, CreateAndAcquireFailuresUnwindInOrder) {
  // A hook that fails is still followed by its counterpart, so DestroyDeviceResources and
  // ReleaseVolatileResources must cope with partly built state. When creation fails, the volatile
  // pair is not called at all.
  struct Row {
    const char* name;
    const char* failingHook;
    Events expected;
  } rows[] = {
      {"create fails", "CreateDeviceResources",
       {"CreateDeviceResources", "DestroyDeviceResources", "device released"}},
      {"acquire fails", "AcquireVolatileResources",
       {"CreateDeviceResources", "AcquireVolatileResources", "ReleaseVolatileResources", "DestroyDeviceResources",
        "device released"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h({StandardAdapter()});  // no reference device: nothing to fall back to
    h.app->results[row.failingHook] = {E_OUTOFMEMORY};
    EXPECT_EQ(h.BringUp(), E_OUTOFMEMORY);
    Events log = h.TakeLog();
    Events tail(log.begin() + 3, log.end());  // after InitOnce, UpdateWindowStyle, CreateDevice
    EXPECT_EQ(tail, row.expected);
    EXPECT_EQ(h.app->device, nullptr);
    EXPECT_FALSE(h.app->resourcesCreated);
    EXPECT_FALSE(h.app->resourcesAcquired);
  }
}

}  // namespace
