// Test control of the headless backend: inject user input and window actions, read and answer
// message boxes, script dialogs, read presented frames and configure the virtual display.
// Every call is a no-op (or reports nothing) when the desktop backend is in use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/direct3d9/types.h"
#include "platform/win32/user.h"

namespace scanblur {
namespace headless {

// True when the headless backend runs (SCANBLUR_HEADLESS=1 or no display).
bool IsActive();
// Forgets recorded message boxes, dialog scripts, queued answers, frames and key state, and restores
// the default virtual display.
void Reset();

// Keyboard: the key state (GetAsyncKeyState) changes at once; WM_KEYDOWN / WM_SYSKEYDOWN (Alt held)
// and the key-up messages are posted to the focus window (or the active one).
void KeyDown(int virtualKey);
void KeyUp(int virtualKey);
void KeyPress(int virtualKey);  // down, then up
// A key with modifiers, e.g. Chord({VK_MENU}, VK_RETURN) for Alt+Enter.
void Chord(const std::vector<int>& modifiers, int virtualKey);

// Mouse, in client coordinates of the window: WM_NCHITTEST and WM_SETCURSOR are sent, the
// mouse message is posted.
void MouseMove(HWND window, int x, int y);
void MouseButton(HWND window, UINT message, int x, int y);

// Window actions the user takes through the window manager.
void ClickCloseBox(HWND window);                        // WM_SYSCOMMAND SC_CLOSE
void UserResize(HWND window, int clientWidth, int clientHeight);  // inside WM_ENTERSIZEMOVE ... WM_EXITSIZEMOVE
void UserMove(HWND window, int x, int y);               // window rectangle's top-left, same wrapping
void Minimize(HWND window);                             // WM_SIZE SIZE_MINIMIZED
void Maximize(HWND window);                             // WM_SIZE SIZE_MAXIMIZED
void Restore(HWND window);                              // WM_SIZE SIZE_RESTORED
void Activate(HWND window);                             // the window gets the focus
void Deactivate(HWND window);                           // another program gets the focus
// Opens the window's menu bar and picks the item: WM_ENTERMENULOOP, WM_EXITMENULOOP, then a posted
// WM_COMMAND with the id (0: the menu is closed without a choice).
void ChooseMenuItem(HWND window, UINT id);

// Message boxes are recorded and answered at once: with the next queued answer, else OK (or the
// first button of the box's type).
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
  int answer = 0;
};
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
void QueueMessageBoxAnswer(int answer);

// Dialogs run their modal loop; whenever the loop has nothing to do it performs the next scripted
// action. When the script is used up the dialog is cancelled (IDCANCEL), so no test waits forever.
struct DialogAction {
  enum class Kind { SelectComboItem, ClickButton, Inspect };
  Kind kind = Kind::Inspect;
  int controlId = 0;
  int index = 0;
  std::function<void(HWND dialog)> inspect;

  static DialogAction SelectComboItem(int controlId, int index);  // as the user picks it: CBN_SELCHANGE
  static DialogAction ClickButton(int controlId);                 // BN_CLICKED; radio buttons check
  static DialogAction Inspect(std::function<void(HWND dialog)> inspect);
};
void ScriptDialog(std::vector<DialogAction> actions);

// Called whenever GetMessageA / WaitMessage would wait with nothing queued; the handler may inject
// input or post messages. Without one, such a wait blocks until a timer or another thread wakes it.
void SetIdleHandler(std::function<void()> handler);

// The last frame presented to a window (X8R8G8B8, top-down, pitch = width).
struct Frame {
  HWND window = nullptr;
  UINT width = 0;
  UINT height = 0;
  std::vector<DWORD> pixels;
};
bool LastFrame(Frame* frame);
unsigned PresentCount();
// What GDI drew into a window's client area (X8R8G8B8, top-down).
std::vector<DWORD> ClientPixels(HWND window, int* width, int* height);

// The virtual display: its modes and the desktop mode (default 1920 by 1080 at 60 Hz, X8R8G8B8).
void SetDisplayModes(const std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE& desktop);

}  // namespace headless
}  // namespace scanblur
