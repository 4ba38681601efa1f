/*
 * Checks how the application answers single window messages: refused system commands, painting
 * while paused, the device cursor, pauses around modal loops, and closing from fullscreen. Tests
 * that need the return value call HandleMessage directly, while others use the harness's Send and
 * look at the state afterwards. Some only flip windowedMode to choose a branch; those that depend
 * on the real window or device go through the toggle command, which performs the whole switch.
 */
#include <gtest/gtest.h>

#include "framework/AppHarness.h"

namespace {

using Events = std::vector<std::string>;

TEST(AppBaseMessages, AnswersByMode) {
  struct Row {
    const char* name;
    bool windowed;
    UINT message;
    // System commands are compared as a whole value, so SC_MOVE | 2 does not match SC_MOVE and
    // gets default processing.
    WPARAM wParam;
    LRESULT answer;
  } rows[] = {
      {"fullscreen hit test is always client", false, WM_NCHITTEST, 0, HTCLIENT},
      {"fullscreen refuses move", false, WM_SYSCOMMAND, SC_MOVE, 1},
      {"fullscreen refuses size", false, WM_SYSCOMMAND, SC_SIZE, 1},
      {"fullscreen refuses maximise", false, WM_SYSCOMMAND, SC_MAXIMIZE, 1},
      {"fullscreen refuses the keyboard menu", false, WM_SYSCOMMAND, SC_KEYMENU, 1},
      {"fullscreen refuses monitor power-off", false, WM_SYSCOMMAND, SC_MONITORPOWER, 1},
      {"masked variants are not compared", false, WM_SYSCOMMAND, SC_MOVE | 2, 0},
      {"windowed keyboard menu goes through", true, WM_SYSCOMMAND, SC_KEYMENU, 0},
      {"suspend query granted", true, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, TRUE},
      {"resume granted", false, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, TRUE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    // Only the flag is changed; the window and the device stay windowed, which is enough for the
    // choice of answer.
    h.app->windowedMode = row.windowed;
    const LRESULT answer = h.app->HandleMessage(h.app->window, row.message, row.wParam, 0);
    // Refused commands answer 1; the others get default processing, which answers 0.
    EXPECT_EQ(answer, row.answer);
    EXPECT_EQ(pauseDepth, 0) << "no pause";
    EXPECT_TRUE(IsWindow(h.app->window));
  }
}

TEST(AppBaseMessages, MinimumTrackingSize) {
  Harness h;
  ASSERT_EQ(h.BringUp(), S_OK);
  // Zeroed, so the sizes found afterwards were written while the message was handled.
  MINMAXINFO info = {};
  h.app->HandleMessage(h.app->window, WM_GETMINMAXINFO, 0, (LPARAM)&info);
  EXPECT_EQ(info.ptMinTrackSize.x, 100);
  EXPECT_EQ(info.ptMinTrackSize.y, 100);
}

// While running, the loop draws and painting adds nothing. Paused in a window, the scene is drawn
// and presented again without an update or new statistics, so uncovered areas are refilled.
TEST(AppBaseMessages, PaintDrawsOnlyWhilePausedInAWindow) {
  struct Row {
    const char* name;
    bool paused, windowed;
    Events expected;
  } rows[] = {
      {"running: the loop draws", false, true, {}},
      {"paused in a window", true, true, {"RenderFrame", "present"}},
      {"paused fullscreen", true, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    if (row.paused) h.app->SetPaused(true);
    h.app->windowedMode = row.windowed;
    h.TakeLog();
    h.app->HandleMessage(h.app->window, WM_PAINT, 0, 0);
    EXPECT_EQ(h.TakeLog(), row.expected);
  }
}

TEST(AppBaseMessages, DeviceCursorFollowsTheMouseOnlyWhileRunning) {
  Harness h;
  ASSERT_EQ(h.BringUp(), S_OK);
  h.app->HandleMessage(h.app->window, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(h.Device()->cursorMoves, 1);
  h.app->SetPaused(true);
  h.app->HandleMessage(h.app->window, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(h.Device()->cursorMoves, 1);
}

// The device cursor takes screen coordinates in a window and client coordinates fullscreen.
TEST(AppBaseMessages, DeviceCursorPositionByMode) {
  for (bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "windowed" : "fullscreen");
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    if (!windowed) {
      h.Send(WM_COMMAND, CommandToggleFullscreen);
      ASSERT_FALSE(h.app->windowedMode);
    } else {
      // Moves the window off the corner; at (0, 0) screen and client coordinates could coincide
      // and the test would prove nothing.
      SetWindowPos(h.app->window, nullptr, 130, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    POINT origin = {0, 0};
    ClientToScreen(h.app->window, &origin);
    // The message carries no position, so the handler has to ask for the cursor's. The unequal
    // offsets also reveal swapped axes.
    ASSERT_TRUE(SetCursorPos(origin.x + 37, origin.y + 21));
    h.app->HandleMessage(h.app->window, WM_MOUSEMOVE, 0, 0);
    // With a client origin of (134, 90), for example, the windowed result is (171, 111), while
    // fullscreen gives (37, 21).
    POINT expected = windowed ? POINT{origin.x + 37, origin.y + 21} : POINT{37, 21};
    EXPECT_EQ(h.Device()->cursorPosition.x, expected.x);
    EXPECT_EQ(h.Device()->cursorPosition.y, expected.y);
    if (windowed) {
      EXPECT_NE(origin.x, 0) << "the window is away from the screen's corner";
    }
  }
}

TEST(AppBaseMessages, FullscreenSetCursorShowsTheDeviceCursor) {
  Harness h;
  h.app->showCursorInFullscreen = true;
  ASSERT_EQ(h.BringUp(), S_OK);
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  ASSERT_FALSE(h.app->windowedMode);
  EXPECT_TRUE(h.Device()->cursorSet) << "the reset installs the class cursor";
  // Read after the switch, because the reset may already have shown the cursor; the message must
  // add exactly one call.
  const int shows = h.Device()->cursorShows;
  EXPECT_EQ(h.app->HandleMessage(h.app->window, WM_SETCURSOR, 0, 0), TRUE);
  EXPECT_EQ(h.Device()->cursorShows, shows + 1);
}

// The system runs its own message loop while a menu is open or a frame is dragged. A pause on
// entry needs its unpause on exit, or the application would stay stopped.
TEST(AppBaseMessages, MenuAndMoveLoopsPauseInPairs) {
  struct Row {
    const char* name;
    UINT enter, exit;
  } rows[] = {
      {"menu loop", WM_ENTERMENULOOP, WM_EXITMENULOOP},
      {"move loop", WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    ASSERT_EQ(h.BringUp(), S_OK);
    h.Send(row.enter);
    EXPECT_EQ(pauseDepth, 1);
    EXPECT_FALSE(h.app->running);
    h.Send(row.exit);
    EXPECT_EQ(pauseDepth, 0);
    EXPECT_TRUE(h.app->running);
  }
}

TEST(AppBaseMessages, ClosingFullscreenKeepsTheDetachedMenu) {
  Harness h;
  ASSERT_EQ(h.BringUp(), S_OK);
  h.Send(WM_COMMAND, CommandToggleFullscreen);
  HMENU detached = h.app->detachedMenu;
  ASSERT_NE(detached, nullptr);
  // Copied because the app clears its own handle when the window goes.
  HWND window = h.app->window;
  h.TakeLog();
  h.Send(WM_COMMAND, CommandExit);
  EXPECT_EQ(h.TakeLog(), (Events{"ReleaseVolatileResources", "DestroyDeviceResources", "device released",
                                 "CleanupOnce"}));
  EXPECT_FALSE(IsWindow(window));
  // Destroying a window also destroys the menu attached to it. This one was detached for
  // fullscreen, so it survives and the test has to destroy it.
  EXPECT_TRUE(IsMenu(detached));
  MSG msg;
  // Takes the quit message off the thread's queue, where it would end the next message loop, and
  // checks the exit code of 0.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
  DestroyMenu(detached);
}

}  // namespace
