// The window manager on the headless backend: sending and posting, the queue, paint and timers,
// creation and placement messages, the close path, menus, accelerators and message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/direct3d9/display_host.h"
#include "platform/win32/headless.h"
#include "resources/resource_ids.h"

namespace {

// One message as it reached LoggingProc. An lParam that carries a pointer is good only during that
// call, so read such data in extraHandling and not from the log.
struct Logged {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Shared by the tests in order of arrival. A message sent from inside a handler stands after the
// one being handled. Tests clear it just before the action they want to examine.
std::vector<Logged> logged;
// Optional hook that sees a message before the default handling. It is a plain function pointer,
// so the lambdas assigned to it cannot capture; state has to reach them through statics or the
// message itself.
LRESULT (*extraHandling)(HWND, UINT, WPARAM, LPARAM, bool*) = nullptr;

// Logs first and handles afterwards, which keeps nested sends in the order they began. The hook's
// result counts only when it sets its flag; otherwise DefWindowProcA runs, even if the hook has
// changed data behind lParam.
LRESULT CALLBACK LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  logged.push_back(Logged{window, message, wParam, lParam});
  if (extraHandling) {
    bool handled = false;
    LRESULT result = extraHandling(window, message, wParam, lParam, &handled);
    if (handled) return result;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Returns a snapshot. Take a new one after further messages have arrived.
std::vector<UINT> Messages() {
  std::vector<UINT> result;
  for (auto& l : logged) result.push_back(l.message);
  return result;
}

bool Contains(const std::vector<UINT>& list, UINT message) { return std::find(list.begin(), list.end(), message) != list.end(); }

class WindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scanblur::headless::IsActive());
    // Comes before the log is cleared and the class is registered, so the test's own setup is
    // built on the reset state.
    scanblur::headless::Reset();
    logged.clear();
    extraHandling = nullptr;
    WNDCLASSA wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "Test Window";
    RegisterClassA(&wc);
  }
  void TearDown() override {
    // The test may already have destroyed its window, or never got one. The hook is still
    // installed here, so it also sees the destruction messages; it is removed only after the queue
    // has been drained, which keeps leftovers from reaching the next test.
    if (IsWindow(window)) DestroyWindow(window);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    extraHandling = nullptr;
  }
  // Makes a window whose client area is 512 by 512: AdjustWindowRect turns that into the outer
  // size, so it must be given the same style and menu choice as CreateWindowA. A menu passed in
  // belongs to the window and is destroyed with it, unless it is detached first.
  HWND Create(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, HMENU menu = nullptr) {
    RECT r{0, 0, 512, 512};
    AdjustWindowRect(&r, style, menu != nullptr);
    window = CreateWindowA("Test Window", "test", style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                           nullptr, menu, GetModuleHandleA(nullptr), nullptr);
    return window;
  }
  // The window of the latest Create, null when creation failed. TearDown destroys just this one.
  HWND window = nullptr;
};

TEST_F(WindowManager, CreationSendsItsMessagesBeforeTheHandleIsReturned) {
  HWND seenDuringCreate = nullptr;
  // The hook cannot capture, so it reaches the local through this static. The pointer is good only
  // while the test body runs; TearDown still calls the hook, but it writes on WM_CREATE alone.
  static HWND* seen;
  seen = &seenDuringCreate;
  // Leaves the handled flag false, so DefWindowProcA answers the creation messages and the 0
  // returned here is ignored.
  extraHandling = [](HWND w, UINT m, WPARAM, LPARAM, bool*) -> LRESULT {
    if (m == WM_CREATE) *seen = w;
    return 0;
  };
  Create();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(seenDuringCreate, window);
  std::vector<UINT> m = Messages();
  // Index of the first occurrence, or the list's size if there is none. A missing WM_GETMINMAXINFO
  // would therefore sort last and fail the first comparison below.
  auto at = [&](UINT message) { return std::find(m.begin(), m.end(), message) - m.begin(); };
  ASSERT_TRUE(Contains(m, WM_NCCREATE) && Contains(m, WM_CREATE) && Contains(m, WM_SIZE) && Contains(m, WM_MOVE));
  EXPECT_LT(at(WM_GETMINMAXINFO), at(WM_NCCREATE));
  EXPECT_LT(at(WM_NCCREATE), at(WM_CREATE));
  EXPECT_LT(at(WM_CREATE), at(WM_SIZE));
  EXPECT_LT(at(WM_SIZE), at(WM_MOVE));
  EXPECT_TRUE(Contains(m, WM_SHOWWINDOW));
  EXPECT_TRUE(Contains(m, WM_ACTIVATE));
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetFocus(), window);
  char title[16];
  GetWindowTextA(window, title, sizeof(title));
  EXPECT_STREQ(title, "test");
}

TEST_F(WindowManager, CreationFailsWhenTheProcedureRefuses) {
  extraHandling = [](HWND, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
    *handled = m == WM_CREATE;
    // The -1 takes effect for WM_CREATE only, where it refuses the window. For other messages the
    // flag is false and the default handling goes on, so WM_NCCREATE succeeds and creation gets as
    // far as WM_CREATE.
    return -1;
  };
  EXPECT_EQ(Create(), nullptr);
  // The window already existed when it refused, so it is torn down with the usual message although
  // the caller never gets a handle.
  EXPECT_TRUE(Contains(Messages(), WM_DESTROY));
  EXPECT_EQ(CreateWindowA("No Such Class", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowManager, SendMessageIsSynchronousAndReentrant) {
  extraHandling = [](HWND w, UINT m, WPARAM wp, LPARAM, bool* handled) -> LRESULT {
    if (m != WM_USER) return 0;
    *handled = true;
    // Counts down by sending itself the next message from inside the procedure.
    if (wp > 0) return 1 + SendMessageA(w, WM_USER, wp - 1, 0);
    return 100;
  };
  Create();
  logged.clear();
  // Each level adds 1 to the result of the send inside it: wParam 0 gives 100, 1 gives 101, 2
  // gives 102 and 3 gives 103. The log holds the four calls with wParam 3, 2, 1, 0.
  EXPECT_EQ(SendMessageA(window, WM_USER, 3, 0), 103);
  ASSERT_EQ(logged.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(logged[i].wParam, 3 - i);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));  // nothing was queued
}

TEST_F(WindowManager, PostedMessagesComeInOrderAndPeekNeverWaits) {
  Create();
  // Paints at once, so that no WM_PAINT is pending to turn up between the posted messages.
  UpdateWindow(window);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  for (WPARAM i = 0; i < 3; ++i) PostMessageA(window, WM_USER + 1, i, 0);
  PostMessageA(window, WM_USER + 2, 9, 0);
  // PM_NOREMOVE leaves the message; a filter picks a later one out of order.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  // The peek left message 0 at the head; the loop below finds it there again after the filtered
  // peek has taken the 9 from behind it.
  EXPECT_EQ(msg.wParam, 0u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 9u);
  for (WPARAM i = 0; i < 3; ++i) {
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(msg.wParam, i);
  }
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // A handle that is no window makes the post fail instead of queueing a message nobody can
  // receive.
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
}

TEST_F(WindowManager, QuitEndsGetMessageAfterThePostedMessages) {
  Create();
  UpdateWindow(window);
  PostMessageA(window, WM_USER, 1, 0);
  // Does not overtake what is already posted: the first GetMessageA returns the WM_USER, the
  // second reports the quit with the exit code 7 in wParam.
  PostQuitMessage(7);
  MSG msg;
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  // GetMessageA has three outcomes: nonzero for a message, 0 for WM_QUIT and -1 for an error. A
  // loop that tests only for nonzero would take the -1 for a message.
  EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(0x1234), 0, 0), -1);
}

TEST_F(WindowManager, PaintComesWhenTheQueueIsEmptyUntilValidated) {
  Create();
  MSG msg;
  // The new window's client area is already invalid at this point, yet the message posted later is
  // delivered first.
  PostMessageA(window, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));  // posted messages first
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  // Not dispatched, so not validated: it comes again.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageA(&msg);  // DefWindowProcA paints and validates
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  InvalidateRect(window, nullptr, TRUE);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  // Withdraws the pending paint without painting anything, so no WM_PAINT follows.
  ValidateRect(window, nullptr);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowManager, TimersWakeGetMessage) {
  Create();
  UpdateWindow(window);
  ASSERT_EQ(SetTimer(window, 5, 20, nullptr), 5u);
  MSG msg;
  DWORD start = GetTickCount();
  // Nothing else is waiting, so the call has to sleep until the timer falls due.
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 5u);
  // The limit is below the 20 milliseconds asked for because the tick count advances in coarse
  // steps and start is read after the timer was set.
  EXPECT_GE(GetTickCount() - start, 15u);
  EXPECT_TRUE(KillTimer(window, 5));
  // The first call removed the timer, so there is nothing left to kill.
  EXPECT_FALSE(KillTimer(window, 5));
}

TEST_F(WindowManager, CloseBoxGoesThroughDefWindowProcToDestruction) {
  Create();
  logged.clear();
  // The log is read straight after this call without pumping the queue, so the whole path from
  // WM_SYSCOMMAND to WM_NCDESTROY must have run inside it.
  scanblur::headless::ClickCloseBox(window);
  std::vector<UINT> m = Messages();
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[0], static_cast<UINT>(WM_SYSCOMMAND));
  EXPECT_EQ(logged[0].wParam, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_EQ(m[1], static_cast<UINT>(WM_CLOSE));
  EXPECT_TRUE(Contains(m, WM_DESTROY));
  EXPECT_EQ(m.back(), static_cast<UINT>(WM_NCDESTROY));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowManager, FrameAndMenuBarSurroundTheClientArea) {
  HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_MENU));
  ASSERT_NE(menu, nullptr);
  RECT withMenu{0, 0, 512, 512}, without{0, 0, 512, 512};
  AdjustWindowRect(&withMenu, WS_OVERLAPPEDWINDOW, TRUE);
  AdjustWindowRect(&without, WS_OVERLAPPEDWINDOW, FALSE);
  // Both tops are negative, as they lie above a client area that starts at 0. The menu bar pushes
  // the top up by its height and leaves the width alone.
  EXPECT_EQ(without.top - withMenu.top, GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(withMenu.right - withMenu.left, without.right - without.left);
  Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, menu);
  RECT client, outer;
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  EXPECT_EQ(client.right, 512);
  EXPECT_EQ(client.bottom, 512);
  EXPECT_EQ(outer.right - outer.left, withMenu.right - withMenu.left);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // AdjustWindowRect measures from the client origin, so the negated left and top are the
  // distances from the window's corner to its client area.
  EXPECT_EQ(origin.x - outer.left, -withMenu.left);
  EXPECT_EQ(origin.y - outer.top, -withMenu.top);
  // Taking the menu off grows the client area by the bar and says so with WM_SIZE.
  logged.clear();
  // The outer rectangle stays, so the client area gains the bar's height. The menu no longer
  // belongs to the window afterwards, which is why the test has to destroy it itself.
  SetMenu(window, nullptr);
  GetClientRect(window, &client);
  EXPECT_EQ(client.bottom, 512 + GetSystemMetrics(SM_CYMENU));
  EXPECT_TRUE(Contains(Messages(), WM_SIZE));
  DestroyMenu(menu);
}

TEST_F(WindowManager, PlacementAndStyleChangesSendTheirMessages) {
  Create();
  logged.clear();
  SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
  // WS_POPUP 0x80000000, WS_VISIBLE 0x10000000 and WS_SYSMENU 0x00080000 together. The top bit
  // makes the LONG negative, hence the cast before comparing.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), 0x90080000u);
  EXPECT_TRUE(Contains(Messages(), WM_STYLECHANGED));
  logged.clear();
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 800, 600, SWP_SHOWWINDOW);
  std::vector<UINT> m = Messages();
  EXPECT_TRUE(Contains(m, WM_WINDOWPOSCHANGING));
  EXPECT_TRUE(Contains(m, WM_WINDOWPOSCHANGED));
  EXPECT_TRUE(Contains(m, WM_SIZE));
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 800);  // a popup has no frame
  EXPECT_EQ(client.bottom, 600);
  EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // A move that keeps the size sends WM_MOVE but no WM_SIZE.
  logged.clear();
  // SWP_NOSIZE makes the two zeros for the size irrelevant; without it they would ask for an empty
  // window.
  SetWindowPos(window, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(Contains(Messages(), WM_MOVE));
  EXPECT_FALSE(Contains(Messages(), WM_SIZE));
}

TEST_F(WindowManager, MinimiseMaximiseAndRestoreReportTheirSizeKind) {
  Create();
  struct Case {
    const char* name;
    void (*action)(HWND);
    WPARAM kind;
    bool iconic, zoomed;
  };
  // The order matters: each restore undoes the step before it, and the last one must bring back
  // the rectangle saved in before.
  const Case cases[] = {
      {"minimise", scanblur::headless::Minimize, SIZE_MINIMIZED, true, false},
      {"restore from minimised", scanblur::headless::Restore, SIZE_RESTORED, false, false},
      {"maximise", scanblur::headless::Maximize, SIZE_MAXIMIZED, false, true},
      {"restore from maximised", scanblur::headless::Restore, SIZE_RESTORED, false, false},
  };
  RECT before;
  GetWindowRect(window, &before);
  for (const Case& c : cases) {
    logged.clear();
    c.action(window);
    // Starts at a value that is no size kind, so a missing WM_SIZE fails the comparison. If
    // several arrive, the last one counts.
    WPARAM kind = static_cast<WPARAM>(-1);
    for (auto& l : logged)
      if (l.message == WM_SIZE) kind = l.wParam;
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(IsIconic(window) != FALSE, c.iconic) << c.name;
    EXPECT_EQ(IsZoomed(window) != FALSE, c.zoomed) << c.name;
  }
  RECT after;
  GetWindowRect(window, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(WindowManager, UserResizeIsWrappedAndHonoursTheMinimumTrackingSize) {
  extraHandling = [](HWND, UINT m, WPARAM, LPARAM lp, bool*) -> LRESULT {
    // Writes straight into the sender's structure through lParam and leaves the message unhandled,
    // so the default processing still runs and must keep the new minimum.
    if (m == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{100, 100};
    return 0;
  };
  Create();
  logged.clear();
  // Asks for 10 by 10; the tracking minimum raises that to 100 by 100, measured on the outer
  // rectangle. The log was cleared just before, so its first and last entries belong to this
  // resize.
  scanblur::headless::UserResize(window, 10, 10);
  std::vector<UINT> m = Messages();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.front(), static_cast<UINT>(WM_ENTERSIZEMOVE));
  EXPECT_EQ(m.back(), static_cast<UINT>(WM_EXITSIZEMOVE));
  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.right - outer.left, 100);
  EXPECT_EQ(outer.bottom - outer.top, 100);
}

TEST_F(WindowManager, DefaultProcessingOfHitTestsAndCursors) {
  Create();
  RECT outer, client{0, 0, 0, 0};
  GetWindowRect(window, &outer);
  POINT inside{10, 10};
  ClientToScreen(window, &inside);
  struct Case {
    const char* name;
    POINT point;
    LRESULT hit;
  };
  // The points are taken from the window's actual rectangle, so they hold wherever it was placed:
  // 2 pixels in lies on the sizing border, 12 pixels down is past the border and in the caption.
  const Case cases[] = {
      {"client", inside, HTCLIENT},
      {"caption", POINT{(outer.left + outer.right) / 2, outer.top + 12}, HTCAPTION},
      {"left border", POINT{outer.left + 2, (outer.top + outer.bottom) / 2}, HTLEFT},
      {"bottom-right corner", POINT{outer.right - 2, outer.bottom - 2}, HTBOTTOMRIGHT},
      {"outside", POINT{outer.right + 5, outer.bottom + 5}, HTNOWHERE},
  };
  (void)client;
  // WM_NCHITTEST carries screen coordinates, which is why the client point was converted first.
  for (const Case& c : cases)
    EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(c.point.x, c.point.y)), c.hit) << c.name;
  // Clears the cursor so that finding the arrow afterwards proves the default handler set it.
  SetCursor(nullptr);
  EXPECT_EQ(SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));  // the class cursor
}

TEST_F(WindowManager, AcceleratorTableTurnsKeysIntoCommands) {
  Create();
  HACCEL table = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_ACCEL));
  ASSERT_NE(table, nullptr);
  // One key press with the modifiers held down before it, and the command it should produce.
  struct Case {
    const char* name;
    std::vector<int> modifiers;
    int key;
    int command;  // 0: not an accelerator
  };
  // Beside the four accelerators stand near misses: the right key without its Alt, with Ctrl
  // instead, or with an Alt its entry does not have.
  const Case cases[] = {
      {"Esc", {}, VK_ESCAPE, IDM_EXIT},
      {"F2", {}, VK_F2, IDM_CONFIG_DISPLAY},
      {"Alt+Enter", {VK_MENU}, VK_RETURN, IDM_TOGGLE_FULLSCREEN},
      {"Alt+X", {VK_MENU}, 'X', IDM_EXIT},
      {"Enter alone", {}, VK_RETURN, 0},
      {"X alone", {}, 'X', 0},
      {"Ctrl+X", {VK_CONTROL}, 'X', 0},
      {"Alt+F2", {VK_MENU}, VK_F2, 0},
  };
  for (const Case& c : cases) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Cleared for each case, after the drain, so that a command from the previous key cannot be
    // counted for this one.
    logged.clear();
    int command = 0;
    for (int m : c.modifiers) scanblur::headless::KeyDown(m);
    scanblur::headless::KeyDown(c.key);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Only the tested key's own press is offered to the table. The modifiers' messages and
      // whatever else is queued go to the window as usual.
      if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || msg.wParam != static_cast<WPARAM>(c.key)) {
        DispatchMessageA(&msg);
        continue;
      }
      // With Alt held a key arrives as WM_SYSKEYDOWN, with Ctrl or nothing as WM_KEYDOWN.
      EXPECT_EQ(msg.message, static_cast<UINT>(c.modifiers == std::vector<int>{VK_MENU} ? WM_SYSKEYDOWN : WM_KEYDOWN)) << c.name;
      // A match sends WM_COMMAND directly to the procedure, so the log already holds it when the
      // call returns. DefWindowProcA does nothing with the command, so IDM_EXIT does not close the
      // window and the next case can use it.
      if (TranslateAcceleratorA(window, table, &msg))
        for (auto& l : logged)
          if (l.message == WM_COMMAND) {
            command = LOWORD(l.wParam);
            // The high word is 1 for a command from an accelerator and 0 for one from a menu.
            EXPECT_EQ(HIWORD(l.wParam), 1) << c.name;
          }
    }
    // The messages of these releases stay queued until the drain at the start of the next case, or
    // until TearDown.
    scanblur::headless::KeyUp(c.key);
    for (int m : c.modifiers) scanblur::headless::KeyUp(m);
    EXPECT_EQ(command, c.command) << c.name;
  }
  DestroyAcceleratorTable(table);
}

TEST_F(WindowManager, MenuResourceHoldsTheFileMenu) {
  HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_MAIN_MENU));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  char text[64];
  GetMenuStringA(menu, 0, text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ(text, "&File");
  // The submenu belongs to its parent. It needs no call of its own to destroy it, and the handle
  // is dead once the parent is gone.
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 0), static_cast<UINT>(IDM_CONFIG_DISPLAY));
  GetMenuStringA(file, 0, text, sizeof(text), MF_BYPOSITION);
  EXPECT_STREQ(text, "Config &display...\tF2");
  EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(file, 2), static_cast<UINT>(IDM_EXIT));
  // Looks the item up by its command rather than its position, and must find the same entry as
  // index 2 above.
  GetMenuStringA(file, IDM_EXIT, text, sizeof(text), MF_BYCOMMAND);
  EXPECT_STREQ(text, "E&xit\tESC");
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(file));  // submenus go with their menu
}

TEST_F(WindowManager, MenuChoiceIsWrappedInTheMenuLoop) {
  Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_MAIN_MENU)));
  logged.clear();
  scanblur::headless::ChooseMenuItem(window, IDM_EXIT);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  std::vector<UINT> m = Messages();
  auto at = [&](UINT message) { return std::find(m.begin(), m.end(), message) - m.begin(); };
  ASSERT_TRUE(Contains(m, WM_ENTERMENULOOP) && Contains(m, WM_EXITMENULOOP) && Contains(m, WM_COMMAND));
  EXPECT_LT(at(WM_ENTERMENULOOP), at(WM_EXITMENULOOP));
  EXPECT_LT(at(WM_EXITMENULOOP), at(WM_COMMAND));
  for (auto& l : logged) {
    if (l.message == WM_COMMAND) {
      // The zero in the high word marks the menu as the source; an accelerator would put 1 there.
      EXPECT_EQ(l.wParam, static_cast<WPARAM>(MAKEWPARAM(IDM_EXIT, 0)));
    }
  }
}

TEST_F(WindowManager, MessageBoxesAreRecordedAndAnswered) {
  EXPECT_EQ(MessageBoxA(nullptr, "Could not reset the Direct3D device.", "main", MB_ICONERROR | MB_OK), IDOK);
  // Serves one box only: the next call returns IDNO, and the one after it is back to the default
  // answer IDYES.
  scanblur::headless::QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Again?", "main", MB_ICONQUESTION | MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "main", MB_YESNO), IDYES);
  auto boxes = scanblur::headless::MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Could not reset the Direct3D device.");
  EXPECT_EQ(boxes[0].caption, "main");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(boxes[1].answer, IDNO);
}

TEST_F(WindowManager, AsyncKeyStateHasTheHighBitWhileDown) {
  // The high bit tells whether the key is down now. The other bits are masked out because they do
  // not answer that question.
  EXPECT_EQ(GetAsyncKeyState('Q') & 0x8000, 0);
  scanblur::headless::KeyDown('Q');
  EXPECT_NE(GetAsyncKeyState('Q') & 0x8000, 0);
  EXPECT_NE(GetKeyState('Q') & 0x8000, 0);
  scanblur::headless::KeyUp('Q');
  EXPECT_EQ(GetAsyncKeyState('Q') & 0x8000, 0);
  // Neither 0 nor 1000 is a virtual key code; both must read as not pressed.
  EXPECT_EQ(GetAsyncKeyState(0), 0);
  EXPECT_EQ(GetAsyncKeyState(1000), 0);
}

TEST_F(WindowManager, MouseMotionSetsTheCursorAndPostsTheMove) {
  Create();
  logged.clear();
  scanblur::headless::MouseMove(window, 30, 40);
  MSG msg;
  bool moved = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_MOUSEMOVE) {
      moved = true;
      // The coordinates in lParam are relative to the client area. GetCursorPos reports screen
      // coordinates, so that position is converted back before the comparison below.
      EXPECT_EQ(LOWORD(msg.lParam), 30);
      EXPECT_EQ(HIWORD(msg.lParam), 40);
    }
    DispatchMessageA(&msg);
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(Contains(Messages(), WM_SETCURSOR));
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 40);
}

}  // namespace

namespace {

TEST_F(WindowManager, FullscreenAndBackRestoresThePlacement) {
  HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_MAIN_MENU));
  Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, menu);
  scanblur::DisplayHost* host = scanblur::GetDisplayHost();
  RECT before, clientBefore;
  GetWindowRect(window, &before);
  GetClientRect(window, &clientBefore);
  // Read before anything changes, because it is needed to build the same frame again on the way
  // back.
  DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  // What the framework does: popup style, menu off, the device covers the screen.
  SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_SYSMENU | WS_VISIBLE));
  SetMenu(window, nullptr);
  host->SetFullscreen(window, true);
  RECT client;
  GetClientRect(window, &client);
  D3DDISPLAYMODE mode = host->CurrentMode();
  EXPECT_EQ(client.right, static_cast<LONG>(mode.Width));
  EXPECT_EQ(client.bottom, static_cast<LONG>(mode.Height));
  // Style and menu return before the window is placed. The client area is what frame and bar leave
  // of the outer rectangle, so the same outer size gives the old client size only when both are
  // back.
  SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(style));
  SetMenu(window, menu);
  host->SetFullscreen(window, false);
  // HWND_NOTOPMOST also ends a topmost state left from fullscreen, which the last check looks for.
  SetWindowPos(window, HWND_NOTOPMOST, before.left, before.top, before.right - before.left, before.bottom - before.top,
               SWP_SHOWWINDOW);
  RECT after, clientAfter;
  GetWindowRect(window, &after);
  GetClientRect(window, &clientAfter);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_TRUE(EqualRect(&clientBefore, &clientAfter));
  EXPECT_FALSE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

}  // namespace

namespace {

TEST_F(WindowManager, HeadlessDisplayKeepsFramesAndTellsTheWindowState) {
  Create();
  scanblur::DisplayHost* host = scanblur::GetDisplayHost();
  std::vector<D3DDISPLAYMODE> modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}};
  // The second mode becomes the current one, and the screen metrics must follow it: 1024 wide.
  scanblur::headless::SetDisplayModes(modes, modes[1]);
  EXPECT_EQ(host->Modes().size(), 2u);
  EXPECT_EQ(host->CurrentMode().Width, 1024u);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  // A frame with a pitch wider than its rows is kept row by row.
  std::vector<DWORD> pixels(4 * 3, 0xDEAD);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) pixels[static_cast<size_t>(y * 4 + x)] = static_cast<DWORD>(y * 10 + x);
  // Two pixels wide, three rows, 16 bytes from row to row. That is four DWORDs, so the last two of
  // each row are padding holding 0xDEAD. The kept frame must be packed: 0, 1, then 10, 11, then
  // 20, 21.
  host->PresentFrame(window, pixels.data(), 2, 3, 16);
  scanblur::headless::Frame frame;
  ASSERT_TRUE(scanblur::headless::LastFrame(&frame));
  EXPECT_EQ(frame.window, window);
  EXPECT_EQ(frame.pixels, (std::vector<DWORD>{0, 1, 10, 11, 20, 21}));
  EXPECT_EQ(scanblur::headless::PresentCount(), 1u);
  struct Case {
    const char* name;
    void (*action)(HWND);
    bool minimized, focused;
  };
  // The steps build on one another. Losing the focus is not being minimised, but minimising takes
  // the focus away and restoring gives it back.
  const Case cases[] = {
      {"another program takes the focus", scanblur::headless::Deactivate, false, false},
      {"the user comes back", scanblur::headless::Activate, false, true},
      {"minimised", scanblur::headless::Minimize, true, false},
      {"restored", scanblur::headless::Restore, false, true},
  };
  for (const Case& c : cases) {
    c.action(window);
    EXPECT_EQ(host->IsMinimized(window), c.minimized) << c.name;
    EXPECT_EQ(host->HasFocus(window), c.focused) << c.name;
  }
}

}  // namespace

namespace {

TEST_F(WindowManager, AltAloneOpensTheMenuButNotAfterAnotherKey) {
  Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, LoadMenuA(nullptr, MAKEINTRESOURCEA(IDR_MAIN_MENU)));
  // Queues the whole key sequence (true is down, false is up) before pumping, then tells whether
  // the menu loop was both entered and left by the time the queue is empty. The drain and clear at
  // the start keep one run from affecting the next.
  auto run = [&](const std::vector<std::pair<int, bool>>& keys) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    logged.clear();
    for (auto& k : keys) {
      if (k.second)
        scanblur::headless::KeyDown(k.first);
      else
        scanblur::headless::KeyUp(k.first);
    }
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return Contains(Messages(), WM_ENTERMENULOOP) && Contains(Messages(), WM_EXITMENULOOP);
  };
  EXPECT_TRUE(run({{VK_MENU, true}, {VK_MENU, false}}));
  // F10 on its own works as a menu key just like Alt.
  EXPECT_TRUE(run({{VK_F10, true}, {VK_F10, false}}));
  // Alt+Enter: the Enter in between means the Alt release is no menu key.
  EXPECT_FALSE(run({{VK_MENU, true}, {VK_RETURN, true}, {VK_RETURN, false}, {VK_MENU, false}}));
}

}  // namespace

namespace {

TEST_F(WindowManager, VisibilityIsInTheStyleAndPlacementActivates) {
  Create();
  // Compares the whole style, so a bit added or lost during creation would show up here.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  ShowWindow(window, SW_HIDE);
  EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);
  ShowWindow(window, SW_SHOW);
  EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);
  // After another program had the focus, placing the window without SWP_NOACTIVATE activates it.
  scanblur::headless::Deactivate(window);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  // With these flags the call changes neither place, size nor order, so SWP_NOACTIVATE is what is
  // being tested: the window must stay inactive.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  // The same function without SWP_NOACTIVATE gives the window both activation and focus.
  SetWindowPos(window, HWND_NOTOPMOST, 10, 10, 600, 600, SWP_SHOWWINDOW);
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetFocus(), window);
}

}  // namespace
