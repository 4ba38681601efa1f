/*
 * Runs the application's device handling against a fake Direct3D and checks what it leaves behind:
 * present parameters, the device description, the fall-back to the reference device, and the
 * resets caused by resizing or switching modes. A test builds a Harness, calls BringUp to get a
 * window and a device, changes a setting or sends a window message, and then compares the event
 * log, the app's fields and the parameters that the fake device received. TakeLog and
 * TakeMessageBoxes hand over what was recorded so far, so calling them before the step under test
 * discards the events of start-up. pauseDepth lives outside the harness and must be back at 0 once
 * pauses and unpauses balance.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/AppHarness.h"

namespace {

using Events = std::vector<std::string>;

// A RECT's right and bottom edges lie just outside it, so the plain difference is the size: left
// 10 and right 330 give 320.
LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

TEST(AppBaseDevice, PresentParametersOfEachMode) {
  Harness h;
  // Set before BringUp, because the parameters checked first are the ones the device was created
  // with.
  h.app->enumerator.wantDepthBuffer = true;
  ASSERT_EQ(h.BringUp(320, 240), S_OK);
  const D3DPRESENT_PARAMETERS& windowed = h.Device()->params;
  EXPECT_EQ(windowed.BackBufferWidth, 320u);
  EXPECT_EQ(windowed.BackBufferHeight, 240u);
  EXPECT_EQ(windowed.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(windowed.BackBufferCount, 1u);
  EXPECT_EQ(windowed.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(windowed.hDeviceWindow, h.app->window);
  EXPECT_TRUE(windowed.Windowed);
  EXPECT_TRUE(windowed.EnableAutoDepthStencil);
  EXPECT_EQ(windowed.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(windowed.Flags, (DWORD)D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
  // Direct3D 9 demands a refresh rate of 0 for a windowed device; a real rate belongs to the
  // fullscreen half below.
  EXPECT_EQ(windowed.FullScreen_RefreshRateInHz, 0u);
  EXPECT_EQ(windowed.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(h.app->backBufferDesc.Width, 320u);

  // A rate set by hand shows that the value expected below is taken from fsMode.
  h.app->settings.fsMode.RefreshRate = 75;
  h.app->settings.windowed = false;
  h.app->windowedMode = false;
  // Called directly, without a reset, so the result has to be read from the app's presentParams;
  // the device still holds the windowed set.
  h.app->FillPresentParameters();
  const D3DPRESENT_PARAMETERS& fullscreen = h.app->presentParams;
  // The size now comes from the fullscreen mode and no longer from the 320 by 240 client area.
  EXPECT_EQ(fullscreen.BackBufferWidth, 1024u);
  EXPECT_EQ(fullscreen.BackBufferHeight, 768u);
  EXPECT_FALSE(fullscreen.Windowed);
  EXPECT_EQ(fullscreen.FullScreen_RefreshRateInHz, 75u);
  EXPECT_EQ(fullscreen.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_DEFAULT);
}

TEST(AppBaseDevice, DeviceDescription) {
  // Longer than the description can hold, so that the last row exercises the cut.
  const std::string longName(200, 'n');
  struct Row {
    const char* name;
    D3DDEVTYPE type;
    DWORD devCaps;
    std::string adapterName;
    // A hardware description ends with the adapter name, a reference one does not. In the long row
    // the prefix "HAL (sw vp): " takes 13 of the 89 characters, which leaves 76 for the name.
    std::string expected;
  } rows[] = {
      {"hardware, pure", D3DDEVTYPE_HAL, D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, "Adapter One",
       "HAL (pure hw vp): Adapter One"},
      {"hardware, hw vp", D3DDEVTYPE_HAL, D3DDEVCAPS_HWTRANSFORMANDLIGHT, "Adapter One", "HAL (hw vp): Adapter One"},
      {"hardware, sw vp", D3DDEVTYPE_HAL, 0, "Adapter One", "HAL (sw vp): Adapter One"},
      {"reference, pure", D3DDEVTYPE_REF, D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, "Adapter One",
       "REF (simulated pure hw vp)"},
      {"reference, sw vp", D3DDEVTYPE_REF, 0, "Adapter One", "REF (sw vp)"},
      {"long adapter name cut at 89", D3DDEVTYPE_HAL, 0, longName, "HAL (sw vp): " + longName.substr(0, 89 - 13)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeAdapter adapter = StandardAdapter();
    adapter.description = row.adapterName;
    // With a single device type left, start-up has no other device to choose, so the description
    // must be that of the row's type.
    adapter.deviceTypes.clear();
    adapter.deviceTypes[row.type] = HardwareCaps(row.type);
    // Replaces the whole capability word from HardwareCaps, so the row alone decides between pure,
    // hardware and software vertex processing.
    adapter.deviceTypes[row.type].DevCaps = row.devCaps;
    Harness h({adapter});
    ASSERT_EQ(h.BringUp(), S_OK);
    EXPECT_EQ(std::string(h.app->deviceDescription), row.expected);
    EXPECT_LE(std::strlen(h.app->deviceDescription), 89u);
  }
}

// A failing hardware device or resource hook leads to one warning and a reference device. Missing
// media does not: the file would be just as absent for another device, so the hook's error goes
// straight back to the caller.
TEST(AppBaseDevice, ReferenceFallback) {
  struct Row {
    const char* name;
    HRESULT createFailure;
    // Null in the rows where the creation of the device itself fails; those rows leave the hooks
    // alone.
    const char* failingHook;
    HRESULT hookFailure;
    bool fallsBack;
    const char* expectedText;
  } rows[] = {
      {"creation fails", D3DERR_NOTAVAILABLE, nullptr, S_OK, true,
       "Generic application error. Enable\ndebug output for detailed information."},
      {"out of video memory", D3DERR_OUTOFVIDEOMEMORY, nullptr, S_OK, true, "Not enough video memory."},
      {"resources fail", S_OK, "CreateDeviceResources", E_OUTOFMEMORY, true, "Not enough memory."},
      {"missing media", S_OK, "CreateDeviceResources", MediaMissing, false, nullptr},
      {"file not found", S_OK, "CreateDeviceResources", HRESULT_FILE_NOT_FOUND, false, nullptr},
  };
  const std::string switching =
      "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
      "Direct3D feature set, but runs very slowly.";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    // The recorder is not part of the harness, so boxes left by an earlier test are dropped before
    // counting.
    TakeMessageBoxes();
    if (row.createFailure != S_OK) h.createFailures[D3DDEVTYPE_HAL] = row.createFailure;
    // The list holds a single failure. In the fall-back row the hook runs again for the reference
    // device, and that second call has to succeed for BringUp to return S_OK.
    if (row.failingHook) h.app->results[row.failingHook] = {row.hookFailure};
    // Start fullscreen so that the fall-back's return to a window shows.
    h.app->preferFullscreen = true;
    HRESULT hr = h.BringUp();
    std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
    if (!row.fallsBack) {
      EXPECT_EQ(hr, row.hookFailure);
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, row.expectedText + switching);
    // A warning icon, since the application carries on; the fatal boxes in the tests below carry
    // the error icon.
    EXPECT_TRUE(boxes[0].type & MB_ICONWARNING);
    EXPECT_STREQ(h.app->deviceDescription, "REF (sw vp)");
    EXPECT_TRUE(h.app->windowedMode);
    EXPECT_TRUE(h.app->settings.windowed);
    EXPECT_EQ(h.app->settings.winDevice->deviceType, D3DDEVTYPE_REF);
    // The popup bit marks the fullscreen style. The cast avoids mixing signed and unsigned, as
    // GetWindowLongA returns a signed LONG.
    EXPECT_EQ((DWORD)GetWindowLongA(h.app->window, GWL_STYLE) & WS_POPUP, 0u);
    EXPECT_TRUE(h.app->resourcesCreated && h.app->resourcesAcquired);
  }
}

TEST(AppBaseDevice, ReducedReferenceDeviceWarnsAndGoesOn) {
  FakeAdapter adapter = StandardAdapter();
  adapter.deviceTypes.clear();
  adapter.deviceTypes[D3DDEVTYPE_REF] = SoftwareCaps(D3DDEVTYPE_REF);
  // This capability marks a reference device that can be created but renders nothing, so start-up
  // must succeed and still tell the user.
  adapter.deviceTypes[D3DDEVTYPE_REF].PrimitiveMiscCaps = D3DPMISCCAPS_NULLREFERENCE;
  Harness h({adapter});
  TakeMessageBoxes();
  ASSERT_EQ(h.BringUp(), S_OK);
  std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(boxes[0].text.rfind("Warning: Nothing will be rendered.\n", 0), 0u);
  EXPECT_NE(h.app->device, nullptr);
}

TEST(AppBaseDevice, ResizeResetsOnlyWhenTheClientSizeChanged) {
  struct Row {
    const char* name;
    // The frame keeps its thickness, so growing the window by dw and dh grows the client area by
    // the same amounts.
    int dx, dy, dw, dh;  // window move and growth
    bool suppress;
    Events expected;
  } rows[] = {
      {"moved only", 30, 20, 0, 0, false, {}},
      {"resized", 0, 0, 40, 30, false, {"ReleaseVolatileResources", "reset", "AcquireVolatileResources"}},
      {"resized while suppressed", 0, 0, 40, 30, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(320, 240), S_OK);
    // Copies, because the app updates its own rectangles while the window changes.
    const RECT before = h.app->windowRect, clientBefore = h.app->clientRect;
    h.app->suppressResize = row.suppress;
    // Pauses the application for the length of the drag; the size is then examined once, when the
    // drag ends.
    h.Send(WM_ENTERSIZEMOVE);
    EXPECT_FALSE(h.app->running);
    SetWindowPos(h.app->window, nullptr, before.left + row.dx, before.top + row.dy, Width(before) + row.dw,
                 Height(before) + row.dh, SWP_NOZORDER);
    // Drops whatever the move itself logged, so the comparison below covers the end of the drag
    // alone.
    h.TakeLog();
    h.Send(WM_EXITSIZEMOVE);
    EXPECT_EQ(h.TakeLog(), row.expected);
    EXPECT_TRUE(h.app->running);
    EXPECT_EQ(pauseDepth, 0);
    // While suppressed, the app keeps its old rectangles although the real window has grown.
    if (row.suppress) {
      EXPECT_EQ(h.app->windowRect.left, before.left);
      EXPECT_EQ(Width(h.app->clientRect), Width(clientBefore));
    } else if (row.dw) {
      // For the resized row this is 320 + 40 = 360 wide and 240 + 30 = 270 high.
      EXPECT_EQ(h.Device()->params.BackBufferWidth, (UINT)(320 + row.dw));
      EXPECT_EQ(h.Device()->params.BackBufferHeight, (UINT)(240 + row.dh));
      EXPECT_EQ(h.app->backBufferDesc.Width, (UINT)(320 + row.dw));
    } else {
      EXPECT_EQ(h.app->windowRect.left, before.left + row.dx);
    }
  }
}

// A reset that fails during a resize is reported in one fatal box. The general failure code is
// replaced by ResetFailed, whereas running out of video memory keeps its own code.
TEST(AppBaseDevice, FailedResizeResetIsFatal) {
  struct Row {
    const char* name;
    HRESULT resetFailure;
    HRESULT expected;
  } rows[] = {
      {"any failure reads as reset failed", D3DERR_INVALIDCALL, ResetFailed},
      {"out of video memory is kept", D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    TakeMessageBoxes();
    ASSERT_EQ(h.BringUp(320, 240), S_OK);
    // Set after start-up, so the first reset to meet it is the one caused by the new size.
    h.Device()->resetResult = row.resetFailure;
    SetWindowPos(h.app->window, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(h.app->CheckClientSizeChange(), row.expected);
    std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].type & MB_ICONERROR);
    EXPECT_EQ(h.app->window, nullptr) << "the fatal message closes the window";
  }
}

TEST(AppBaseDevice, MaximiseAndRestoreResizeOnce) {
  Harness h;
  ASSERT_EQ(h.BringUp(320, 240), S_OK);
  h.TakeLog();
  // The real size change comes from this call; the WM_SIZE sent next announces the maximised
  // state. Both together may cause one reset only.
  SetWindowPos(h.app->window, nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
  h.Send(WM_SIZE, SIZE_MAXIMIZED);
  EXPECT_TRUE(h.app->zoomed);
  EXPECT_EQ(h.TakeLog(), (Events{"ReleaseVolatileResources", "reset", "AcquireVolatileResources"}));
  SetWindowPos(h.app->window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  h.Send(WM_SIZE, SIZE_RESTORED);
  EXPECT_FALSE(h.app->zoomed);
  EXPECT_EQ(h.TakeLog(), (Events{"ReleaseVolatileResources", "reset", "AcquireVolatileResources"}));
  // A restore by dragging the frame waits for the end of the drag.
  h.Send(WM_SIZE, SIZE_RESTORED);
  EXPECT_EQ(h.TakeLog(), Events{});

  // Minimising pauses and restoring unpauses, so the depth must end at 0; an unmatched pause would
  // leave the application stopped.
  h.Send(WM_SIZE, SIZE_MINIMIZED);
  EXPECT_TRUE(h.app->iconic);
  EXPECT_FALSE(h.app->running);
  h.Send(WM_SIZE, SIZE_RESTORED);
  EXPECT_FALSE(h.app->iconic);
  EXPECT_TRUE(h.app->running);
  EXPECT_EQ(pauseDepth, 0);
}

// A modal dialog disables the window; a size message meanwhile must not make the disabled state
// part of the style that the way back from fullscreen restores.
TEST(AppBaseDevice, StyleSavedWhileDisabledLeavesTheWindowEnabledAfterFullscreen) {
  Harness h;
  ASSERT_EQ(h.BringUp(320, 240), S_OK);
  EnableWindow(h.app->window, FALSE);
  // The order matters. The size message has to arrive while WS_DISABLED is in the live style, and
  // the window must be enabled again before the two toggles, so that a disabled window at the end
  // could only come from the saved style.
  h.Send(WM_SIZE, SIZE_RESTORED);
  EnableWindow(h.app->window, TRUE);
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  ASSERT_TRUE(h.app->windowedMode);
  EXPECT_TRUE(IsWindowEnabled(h.app->window));
  EXPECT_EQ((DWORD)GetWindowLongA(h.app->window, GWL_STYLE) & WS_DISABLED, 0u);
}

TEST(AppBaseDevice, FullscreenByResetAndBack) {
  Harness h;
  ASSERT_EQ(h.BringUp(320, 240), S_OK);
  // Position, style and menu are noted before the switch, as the way back has to restore all
  // three.
  const RECT windowed = h.app->windowRect;
  const DWORD style = h.app->windowedStyle;
  HMENU menu = GetMenu(h.app->window);
  ASSERT_NE(menu, nullptr);
  h.TakeLog();

  h.Send(WM_COMMAND, CommandToggleFullscreen);
  // The style changes before the volatile resources are released and the device is reset. No
  // creation or release of a device appears, so the device resources survive the switch.
  EXPECT_EQ(h.TakeLog(), (Events{"UpdateWindowStyle", "ReleaseVolatileResources", "reset", "AcquireVolatileResources"}));
  EXPECT_FALSE(h.app->windowedMode);
  EXPECT_FALSE(h.app->settings.windowed);
  EXPECT_EQ((DWORD)GetWindowLongA(h.app->window, GWL_STYLE), (DWORD)(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
  EXPECT_EQ(GetMenu(h.app->window), nullptr);
  // The menu is taken off the window but its handle is kept, so that the same menu can be attached
  // again later.
  EXPECT_EQ(h.app->detachedMenu, menu);
  EXPECT_FALSE(h.Device()->params.Windowed);
  EXPECT_EQ(h.Device()->params.BackBufferWidth, 1024u);
  EXPECT_TRUE(h.app->running);

  h.Send(WM_COMMAND, CommandToggleFullscreen);
  EXPECT_EQ(h.TakeLog(), (Events{"UpdateWindowStyle", "ReleaseVolatileResources", "reset", "AcquireVolatileResources"}));
  EXPECT_TRUE(h.app->windowedMode);
  // The visible bit is masked out on both sides, so the comparison covers the rest of the style
  // and does not depend on whether the window was shown when it was saved.
  EXPECT_EQ((DWORD)GetWindowLongA(h.app->window, GWL_STYLE) & ~(DWORD)WS_VISIBLE, style & ~(DWORD)WS_VISIBLE);
  EXPECT_EQ(GetMenu(h.app->window), menu);
  EXPECT_EQ(h.app->detachedMenu, nullptr);
  EXPECT_TRUE(h.Device()->params.Windowed);
  EXPECT_EQ(h.Device()->params.BackBufferWidth, 320u);
  RECT now;
  GetWindowRect(h.app->window, &now);
  EXPECT_EQ(now.left, windowed.left);
  EXPECT_EQ(now.top, windowed.top);
  EXPECT_EQ(Width(now), Width(windowed));
  EXPECT_EQ(Height(now), Height(windowed));
  EXPECT_EQ(pauseDepth, 0);
  // Left set, this flag would make later size changes go unnoticed, as the suppressed row of the
  // resize test shows.
  EXPECT_FALSE(h.app->suppressResize);
}

TEST(AppBaseDevice, FullscreenConfinesTheCursorWhenAsked) {
  auto clip = [] {
    RECT r;
    GetClipCursor(&r);
    return r;
  };
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  Harness h;
  h.app->confineCursorInFullscreen = true;
  ASSERT_EQ(h.BringUp(), S_OK);
  // Taken while windowed, as the reference for the released state.
  const RECT unclipped = clip();
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  RECT window;
  GetWindowRect(h.app->window, &window);
  EXPECT_TRUE(same(clip(), window));
  // Makes the check before it meaningful: if the window's rectangle equalled the unclipped area, a
  // missing clip would go unnoticed.
  EXPECT_FALSE(same(clip(), unclipped));
  h.Send(WM_SIZE, SIZE_MINIMIZED);
  EXPECT_TRUE(same(clip(), unclipped)) << "minimising releases the clip";
  h.Send(WM_SIZE, SIZE_RESTORED);
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  ASSERT_TRUE(h.app->windowedMode);
  EXPECT_TRUE(same(clip(), unclipped)) << "a window releases the clip";
  // The clip belongs to the whole desktop and not to the window, so it is released here for the
  // tests that follow.
  ClipCursor(nullptr);
}

TEST(AppBaseDevice, FullscreenOnAnotherDeviceTypeRecreates) {
  Harness h;
  ASSERT_EQ(h.BringUp(), S_OK);
  h.PutFullscreenOnReference();
  ASSERT_EQ(h.app->settings.fsDevice->deviceType, D3DDEVTYPE_REF);
  // Kept to tell the old device from the new one; it is read again after its release to check the
  // flag.
  FakeDevice* first = h.Device();
  h.TakeLog();
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  // A reset cannot change the device type, so resources are torn down in the reverse order of
  // their creation, the device is released, and a new one is built. The style is updated twice:
  // before the teardown and again before the creation.
  EXPECT_EQ(h.TakeLog(), (Events{"UpdateWindowStyle", "ReleaseVolatileResources", "DestroyDeviceResources",
                                 "device released", "UpdateWindowStyle", "CreateDevice REF", "CreateDeviceResources",
                                 "AcquireVolatileResources"}));
  EXPECT_TRUE(first->released);
  EXPECT_NE(h.Device(), first);
  EXPECT_EQ(h.app->device, h.Device());
}

TEST(AppBaseDevice, SwitchToAFullscreenHalfNeverChosenFailsCleanly) {
  Harness h;
  // Accepts windowed formats only, and is installed before BringUp because the settings are chosen
  // there. The fullscreen half therefore stays empty and fsCombo is null.
  h.d3d.deviceTypeOk = [](UINT, D3DDEVTYPE, D3DFORMAT a, D3DFORMAT b, bool windowed) { return a == b && windowed; };
  TakeMessageBoxes();
  ASSERT_EQ(h.BringUp(), S_OK);
  ASSERT_EQ(h.app->settings.fsCombo, nullptr);
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not reset the Direct3D device.\n\nThis sample will now exit.");
  EXPECT_TRUE(h.app->windowedMode);
  // The switch ends the run: the device is gone, while the mode flag says windowed again.
  EXPECT_EQ(h.app->device, nullptr);
}

TEST(AppBaseDevice, FailedSwitchToFullscreenGoesBackAndShowsOneBox) {
  Harness h;
  TakeMessageBoxes();
  ASSERT_EQ(h.BringUp(), S_OK);
  h.Device()->resetResult = D3DERR_INVALIDCALL;
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  std::vector<RecordedMessageBox> boxes = TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u) << "the command handler's second report is silent";
  EXPECT_EQ(boxes[0].text, "Could not reset the Direct3D device.\n\nThis sample will now exit.");
  // The mode flag and the settings must both return to windowed; if they disagreed, they would
  // describe two different devices.
  EXPECT_TRUE(h.app->windowedMode);
  EXPECT_TRUE(h.app->settings.windowed);
  EXPECT_EQ(h.app->window, nullptr);
}

}  // namespace
