// Input from the windowing system: keys and key state, the mouse and the cursor, and the user's
// window actions (move and size, minimise and maximise, close, focus, exposure, menus).
#include <algorithm>
#include <chrono>

#include "platform/win32/kernel.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

// Turns events from the backend into window messages and keeps the key and cursor state that the
// API functions at the end report. Key and button events update keyState first and are queued
// afterwards, so message flags reflect the new state; hit tests, cursor requests and size-move
// notices are sent at once. Handlers of sent messages may destroy the window, so handles are
// looked up again before the window is used further. The heldFromModal marks, shared by both key
// paths and SyncKeyState, tie a key press to the modal dialog it was made in.
int ScanCode(int vk) {
  if (vk >= 'A' && vk <= 'Z') {
    static const BYTE letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return letters[vk - 'A'];
  }
  // The digits 1 to 9 have consecutive codes, so '3' gives 0x04; '0' follows '9' on the keyboard
  // and is handled in the switch. F11 and F12 do not continue the run of F1 to F10 either.
  if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
  if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + (vk - VK_F1);
  switch (vk) {
    case '0': return 0x0B;
    case VK_ESCAPE: return 0x01;
    case VK_RETURN: return 0x1C;
    case VK_SPACE: return 0x39;
    case VK_TAB: return 0x0F;
    case VK_BACK: return 0x0E;
    case VK_SHIFT: return 0x2A;
    case VK_CONTROL: return 0x1D;
    case VK_MENU: return 0x38;
    case VK_UP: return 0x48;
    case VK_DOWN: return 0x50;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_F11: return 0x57;
    case VK_F12: return 0x58;
  }
  return 0;
}

// These keys share scan codes with the numeric keypad; the extended bit in lParam tells them
// apart.
bool IsExtended(int vk) {
  switch (vk) {
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: case VK_INSERT: case VK_DELETE:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT: case VK_RCONTROL: case VK_RMENU: return true;
  }
  return false;
}

}  // namespace

// A dialog stops counting as soon as EndDialog marks it, even though its window still exists at
// that moment.
bool ModalDialogRunning() {
  for (auto& entry : GetState().windows) {
    const Window& w = *entry.second;
    if (w.dialog && w.dialog->modal && !w.dialog->ended && w.visible) return true;
  }
  return false;
}

// Bit 0x80 means held and bit 0x01 is the toggle, which flips only on a change from up to down.
// From 0x00 a press gives 0x81, a repeat leaves it, the release gives 0x01 and the next press
// 0x80.
static void SetKeyBits(State& s, int vk, bool down) {
  if (down) {
    if (!(s.keyState[vk] & 0x80)) s.keyState[vk] ^= 0x01;
    s.keyState[vk] |= 0x80;
  } else {
    s.keyState[vk] &= static_cast<BYTE>(~0x80);
  }
}

// Clears keys that are recorded as held but that the backend reports as up, as when a release was
// not delivered. It posts no messages and never marks a key as pressed. Mouse buttons are left to
// MouseButtonEvent.
void SyncKeyState() {
  State& s = GetState();
  for (int vk = 1; vk < 256; ++vk) {
    if (!(s.keyState[vk] & 0x80) || vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) continue;
    if (!(GetBackend().AsyncKeyState(vk) & 0x8000)) {
      s.keyState[vk] &= static_cast<BYTE>(~0x80);
      s.heldFromModal[vk] = false;
    }
  }
}

// Records a key without queuing a message. A release removes the mark, so only a key still down
// when the dialog ends is withheld from the owner.
void DialogKeyEvent(int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  State& s = GetState();
  SetKeyBits(s, vk, down);
  s.heldFromModal[vk] = down;
}

void KeyEvent(int vk, bool down, bool repeat) {
  if (vk <= 0 || vk > 255) return;
  State& s = GetState();
  // A key pressed while a modal dialog ran belongs to the dialog: when the dialog is gone before
  // the key is released, its repeats do not reach the owner (Esc must not close the program).
  if (!down) {
    bool swallowed = s.heldFromModal[vk];
    s.heldFromModal[vk] = false;
    // The owner did not see this key go down, so its release only updates the state. The mark is
    // already cleared and the next press works normally.
    if (swallowed && !ModalDialogRunning()) {
      SetKeyBits(s, vk, false);
      return;
    }
  } else if (s.heldFromModal[vk] && !ModalDialogRunning()) {
    return;
  } else if (ModalDialogRunning()) {
    s.heldFromModal[vk] = true;
  }
  // Must be read before the state changes; it supplies the previous-state bit of lParam.
  bool wasDown = (s.keyState[vk] & 0x80) != 0;
  auto set = [&](int key, bool isDown) {
    if (isDown) {
      if (!(s.keyState[key] & 0x80)) s.keyState[key] ^= 0x01;
      s.keyState[key] |= 0x80;
    } else {
      s.keyState[key] &= static_cast<BYTE>(~0x80);
    }
  };
  set(vk, down);
  // Stays true only while the latest key press was Alt or F10; any other press clears it, and
  // releases leave it alone.
  if (down) s.altAlone = vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU || vk == VK_F10;
  // The generic and the left/right forms of the modifiers move together.
  if (vk == VK_SHIFT) set(VK_LSHIFT, down);
  if (vk == VK_CONTROL) set(VK_LCONTROL, down);
  if (vk == VK_MENU) set(VK_LMENU, down);
  // The generic key stays down while the opposite side is held: with both Shift keys down,
  // releasing the left one leaves VK_SHIFT set.
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT, down || (s.keyState[vk == VK_LSHIFT ? VK_RSHIFT : VK_LSHIFT] & 0x80));
  if (vk == VK_LCONTROL || vk == VK_RCONTROL)
    set(VK_CONTROL, down || (s.keyState[vk == VK_LCONTROL ? VK_RCONTROL : VK_LCONTROL] & 0x80));
  if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU, down || (s.keyState[vk == VK_LMENU ? VK_RMENU : VK_LMENU] & 0x80));

  HWND target = s.focus && LookupWindow(s.focus) ? s.focus : s.active;
  if (!target || !LookupWindow(target)) return;
  bool alt = (s.keyState[VK_MENU] & 0x80) != 0;
  bool control = (s.keyState[VK_CONTROL] & 0x80) != 0;
  // Ctrl together with Alt stays an ordinary key, as AltGr produces that pair. Alt is tested by
  // name as well because on its release the state bit is already clear. Without a focus window,
  // keys go to the active window as system keys.
  bool system = (alt && !control) || vk == VK_F10 || vk == VK_MENU || !s.focus;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // Packs a repeat count of 1, the scan code from bit 16, extended in bit 24, Alt in bit 29,
  // previously down in bit 30 and release in bit 31. Esc without Alt gives 0x00010001 on a first
  // press and 0xC0010001 on release.
  LPARAM lParam = 1 | (ScanCode(vk) << 16);
  if (IsExtended(vk)) lParam |= 1 << 24;
  if (alt) lParam |= 1 << 29;
  if ((down && (wasDown || repeat)) || !down) lParam |= 1 << 30;
  if (!down) lParam |= static_cast<LPARAM>(1u << 31);
  PostToQueue(target, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<DWORD>(lParam)));
}

// Reads the recorded state, so a button event must store its change before calling this.
static WPARAM MouseKeyFlags() {
  State& s = GetState();
  WPARAM flags = 0;
  if (s.keyState[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
  if (s.keyState[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
  if (s.keyState[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
  if (s.keyState[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
  if (s.keyState[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
  return flags;
}

void MouseMoveEvent(HWND handle, int clientX, int clientY) {
  Window* window = LookupWindow(handle);
  if (!window) return;
  POINT screen{clientX, clientY};
  ClientToScreen(handle, &screen);
  LRESULT hit = SendMessageA(handle, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  if (!LookupWindow(handle)) return;
  SendMessageA(handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle), MAKELPARAM(hit, WM_MOUSEMOVE));
  if (!LookupWindow(handle)) return;
  // Client moves carry client coordinates; moves over the frame carry the hit code and screen
  // coordinates.
  if (hit == HTCLIENT)
    PostToQueue(handle, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(clientX, clientY));
  else
    PostToQueue(handle, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), MAKELPARAM(screen.x, screen.y));
}

void MouseButtonEvent(HWND handle, UINT message, int clientX, int clientY) {
  Window* window = LookupWindow(handle);
  if (!window) return;
  State& s = GetState();
  int vk = (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) ? VK_LBUTTON
           : (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) ? VK_RBUTTON : VK_MBUTTON;
  bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
  // Done before the flags are built, so a left press carries MK_LBUTTON and its release does not.
  // The toggle bit is not touched.
  if (down)
    s.keyState[vk] |= 0x80;
  else
    s.keyState[vk] &= static_cast<BYTE>(~0x80);
  SendMessageA(handle, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle), MAKELPARAM(HTCLIENT, message));
  if (!LookupWindow(handle)) return;
  PostToQueue(handle, message, MouseKeyFlags(), MAKELPARAM(clientX, clientY));
}

void UserMoveResize(HWND handle, const RECT& clientOnScreen, bool interactive) {
  Window* window = LookupWindow(handle);
  // A minimised window has no client area to follow; its restore brings the placement back.
  if (!window || window->minimized) return;
  // An unchanged rectangle ends here, so a report of geometry the window already has starts no
  // further round of messages.
  RECT current = ClientRectOnScreen(*window);
  if (current.left == clientOnScreen.left && current.top == clientOnScreen.top &&
      current.right == clientOnScreen.right && current.bottom == clientOnScreen.bottom)
    return;
  if (interactive && !window->minimized && !window->maximized) {
    // The first interactive change opens the size-move, and FinishStaleSizeMoves closes it once
    // changes stop. The time is stamped again after WM_ENTERSIZEMOVE, as its handler may have run
    // for a while.
    if (!window->inSizeMove) {
      window->inSizeMove = true;
      window->lastNativeGeometry = std::chrono::steady_clock::now();
      SendMessageA(handle, WM_ENTERSIZEMOVE, 0, 0);
      if (!(window = LookupWindow(handle))) return;
    }
    window->lastNativeGeometry = std::chrono::steady_clock::now();
  }
  // The insets turn the client rectangle into the outer one: a client area from 100 to 500 with
  // insets of 4 on each side gives x = 96 and cx = 408.
  RECT insets = window->clientInsets;
  int x = clientOnScreen.left - insets.left, y = clientOnScreen.top - insets.top;
  int cx = (clientOnScreen.right - clientOnScreen.left) + insets.left + insets.right;
  int cy = (clientOnScreen.bottom - clientOnScreen.top) + insets.top + insets.bottom;
  ApplyWindowPos(handle, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE, true);
  if (!(window = LookupWindow(handle))) return;
  // The limits of WM_GETMINMAXINFO may have refused the size: put the native window right.
  RECT now = ClientRectOnScreen(*window);
  if (now.right - now.left != clientOnScreen.right - clientOnScreen.left ||
      now.bottom - now.top != clientOnScreen.bottom - clientOnScreen.top)
    GetBackend().GeometryChanged(*window);
}

// Ends a size-move once 250 ms have passed without a geometry change; it has to be called
// repeatedly for that. Handles are collected first because the handlers may create or destroy
// windows while the window map is being walked.
void FinishStaleSizeMoves() {
  auto now = std::chrono::steady_clock::now();
  std::vector<HWND> finished;
  for (auto& entry : GetState().windows) {
    Window& w = *entry.second;
    if (w.inSizeMove && now - w.lastNativeGeometry >= std::chrono::milliseconds(250)) {
      w.inSizeMove = false;
      finished.push_back(w.handle);
    }
  }
  for (HWND handle : finished) {
    if (!LookupWindow(handle)) continue;
    SendMessageA(handle, WM_EXITSIZEMOVE, 0, 0);
    // The platform's size-move loop returns to the program's loop: wake a waiting GetMessageA.
    if (LookupWindow(handle)) PostToQueue(handle, WM_NULL, 0, 0);
  }
}

void UserShowState(HWND handle, int command, const RECT* maximizedRect) {
  Window* window = LookupWindow(handle);
  if (!window) return;
  // An open size-move is closed before the state changes, so that the program sees its enter and
  // exit messages as a pair. The flag is cleared first, which keeps FinishStaleSizeMoves from
  // sending a second exit.
  if (window->inSizeMove) {
    window->inSizeMove = false;
    SendMessageA(handle, WM_EXITSIZEMOVE, 0, 0);
  }
  ApplyShow(handle, command, true, maximizedRect);
}

void UserClose(HWND handle) {
  Window* window = LookupWindow(handle);
  // A disabled window, such as the owner of a modal dialog, ignores the request. Otherwise the
  // close goes through WM_SYSCOMMAND, where the program can intercept it.
  if (!window || (window->style & WS_DISABLED)) return;
  SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void UserFocus(HWND handle, bool gained) {
  State& s = GetState();
  if (gained) {
    Window* window = LookupWindow(handle);
    if (!window) return;
    // A window disabled by a modal dialog hands the activation to the dialog.
    if (window->style & WS_DISABLED) {
      for (auto& entry : s.windows)
        if (entry.second->owner == handle && entry.second->visible && !(entry.second->style & WS_DISABLED)) {
          // Activation may change the window map, so the walk stops here and does not use the
          // iterator again.
          SetActive(entry.second->handle);
          return;
        }
      return;
    }
    SetActive(handle);
  } else if (s.active == handle) {
    // Ignored when another window is already active, so a late loss notice does not undo a newer
    // activation.
    SetActive(nullptr);
  }
}

void UserExpose(HWND handle) {
  if (Window* window = LookupWindow(handle)) Invalidate(*window, false);
}

void UserMenuLoop(HWND handle, bool enter) {
  if (!LookupWindow(handle)) return;
  if (enter) {
    Window* window = LookupWindow(handle);
    SendMessageA(handle, WM_ENTERMENULOOP, FALSE, 0);
    // The handler of WM_ENTERMENULOOP may replace the menu or destroy the window, so both are read
    // afresh.
    if ((window = LookupWindow(handle)) && window->menu)
      SendMessageA(handle, WM_INITMENU, reinterpret_cast<WPARAM>(window->menu), 0);
  } else {
    SendMessageA(handle, WM_EXITMENULOOP, FALSE, 0);
  }
}

void UserMenuCommand(HWND handle, UINT id) {
  if (!LookupWindow(handle)) return;
  // A zero high word and a zero lParam mark the command as coming from a menu, not from a control
  // or accelerator.
  PostToQueue(handle, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

}  // namespace wm
}  // namespace scanblur

using namespace scanblur::wm;

SHORT GetAsyncKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  return GetBackend().AsyncKeyState(virtualKey);
}

SHORT GetKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  BYTE state = GetState().keyState[virtualKey];
  // A held key gives a negative value, so tests for the sign and for 0x8000 both work, and bit 0
  // carries the toggle. This follows the events handled so far, while GetAsyncKeyState asks the
  // backend for the present state.
  return static_cast<SHORT>(((state & 0x80) ? 0xFF80 : 0) | (state & 0x01));
}

BOOL GetKeyboardState(BYTE* keyState) {
  if (!keyState) return FALSE;
  // The caller's buffer must hold 256 bytes.
  std::copy(GetState().keyState, GetState().keyState + 256, keyState);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = GetState();
  HCURSOR previous = s.cursor;
  s.cursor = cursor;
  // While the show count is negative the new cursor is remembered but no image is passed on.
  if (previous != cursor) GetBackend().ShowCursorImage(s.cursorCount >= 0 ? cursor : nullptr);
  return previous;
}

HCURSOR GetCursor() { return GetState().cursor; }

int ShowCursor(BOOL show) {
  State& s = GetState();
  int before = s.cursorCount;
  s.cursorCount += show ? 1 : -1;
  // The backend is told only when the count crosses zero: 0 to -1 hides the cursor, -1 to -2
  // changes nothing, and it takes two calls to show it again.
  if ((before >= 0) != (s.cursorCount >= 0)) GetBackend().CursorVisible(s.cursorCount >= 0);
  return s.cursorCount;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  if (!GetBackend().CursorPos(point)) *point = POINT{0, 0};
  State& s = GetState();
  if (s.clipped) {
    // Right and bottom are exclusive, so with a clip from 0 to 100 the largest coordinate is 99.
    point->x = std::max(s.clip.left, std::min(point->x, s.clip.right - 1));
    point->y = std::max(s.clip.top, std::min(point->y, s.clip.bottom - 1));
  }
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  State& s = GetState();
  if (s.clipped) {
    x = std::max<int>(s.clip.left, std::min<int>(x, s.clip.right - 1));
    y = std::max<int>(s.clip.top, std::min<int>(y, s.clip.bottom - 1));
  }
  GetBackend().MoveCursor(x, y);
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  State& s = GetState();
  if (!rect) {
    s.clipped = false;
    GetBackend().ConfineCursor(nullptr);
    return TRUE;
  }
  RECT screen = GetBackend().ScreenRect();
  RECT clip{std::max(rect->left, screen.left), std::max(rect->top, screen.top), std::min(rect->right, screen.right),
            std::min(rect->bottom, screen.bottom)};
  // A rectangle that does not overlap the screen is kept as given, because an empty clip would
  // leave no valid position.
  if (clip.right <= clip.left || clip.bottom <= clip.top) clip = *rect;
  s.clip = clip;
  s.clipped = true;
  GetBackend().ConfineCursor(&s.clip);
  return TRUE;
}

BOOL GetClipCursor(LPRECT rect) {
  if (!rect) return FALSE;
  // Without a clip, the whole screen is reported.
  State& s = GetState();
  *rect = s.clipped ? s.clip : GetBackend().ScreenRect();
  return TRUE;
}
