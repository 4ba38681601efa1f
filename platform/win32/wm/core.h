// Internal: the window manager's state (classes, windows, menus, the message queue, timers) and the
// interface of the backend (desktop or headless) below it. Toolkit-independent.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/gdi.h"
#include "platform/win32/user.h"

namespace scanblur {
class DisplayHost;
namespace wm {

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;
  WORD menuId = 0;
  ATOM atom = 0;
  bool system = false;
};

enum class ControlKind { NoControl, PushButton, DefPushButton, RadioButton, CheckBox, GroupBox, Static, ComboBox, Edit };

struct ComboItem {
  std::string text;
  LONG_PTR data = 0;
};

struct ControlState {
  ControlKind kind = ControlKind::NoControl;
  bool automatic = false;  // auto radio button / auto check box
  UINT check = BST_UNCHECKED;
  std::vector<ComboItem> items;
  int selection = -1;
};

struct DialogState {
  DialogState() = default;
  DialogState(const DialogState&) = delete;
  DialogState& operator=(const DialogState&) = delete;
  ~DialogState();  // deletes templateFont
  DLGPROC proc = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  int defaultId = IDOK;
  int baseUnitX = 6;
  int baseUnitY = 13;
  std::string fontName;
  int fontPoints = 8;
  HFONT templateFont = nullptr;  // made from the template for the dialog and its controls
};

struct Window {
  HWND handle = nullptr;
  WindowClass* windowClass = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // owned top-level windows (dialogs)
  HMENU menu = nullptr;   // top-level windows
  UINT_PTR id = 0;        // child windows
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  HFONT font = nullptr;

  // Screen coordinates for top-level windows, parent-client coordinates for children.
  RECT rect{};
  // Client area inside rect, as insets from rect's edges.
  RECT clientInsets{};
  RECT restoreRect{};  // placement before minimising or maximising
  bool minimized = false;
  bool maximized = false;
  bool wasMaximizedBeforeMinimize = false;
  bool visible = false;
  bool shownOnce = false;
  bool destroying = false;
  bool needsPaint = false;
  bool needsErase = false;
  bool inSizeMove = false;
  std::chrono::steady_clock::time_point lastNativeGeometry{};

  std::unique_ptr<ControlState> control;
  std::unique_ptr<DialogState> dialog;
  std::vector<DWORD> clientPixels;  // GDI drawing target of the client area (X8R8G8B8, top-down)
  int pixelsWidth = 0;
  int pixelsHeight = 0;
  void* native = nullptr;  // the backend's object
};

struct MenuItem {
  UINT flags = 0;
  UINT id = 0;
  std::string text;
  HMENU submenu = nullptr;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
  HWND attachedTo = nullptr;
};

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  std::chrono::steady_clock::time_point due{};
};

// Frame sizes of the windowing system: insets of a decorated window's frame, and the menu bar.
struct FrameMetrics {
  RECT sizingFrame{8, 31, 8, 8};  // caption and sizing border (WS_CAPTION | WS_THICKFRAME)
  RECT fixedFrame{3, 26, 3, 3};   // caption and fixed border (WS_CAPTION)
  int thinBorder = 1;              // WS_BORDER alone
  int menuBar = 20;
  int caption = 23;
};

// What the window manager needs from the windowing system below it.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() = 0;
  virtual DisplayHost* Host() = 0;
  virtual FrameMetrics Metrics() = 0;
  virtual RECT ScreenRect() = 0;
  virtual RECT WorkArea() { return ScreenRect(); }
  virtual int RefreshRate() { return 60; }

  // The program changed a window; the backend mirrors it.
  virtual void WindowCreated(Window&) {}
  virtual void WindowDestroyed(Window&) {}
  virtual void GeometryChanged(Window&) {}
  virtual void StyleChanged(Window&) {}
  virtual void TextChanged(Window&) {}
  virtual void MenuChanged(Window&) {}
  virtual void ControlChanged(Window&) {}
  virtual void EnableChanged(Window&) {}
  virtual void IconChanged(Window&) {}
  virtual void ActivateRequested(Window&) {}
  // The keyboard focus moved to this window (a dialog's control).
  virtual void FocusChanged(Window&) {}
  // GDI drew into the window's client pixels.
  virtual void ClientPixelsChanged(Window&) {}

  // Processes the windowing system's events, turning them into window-manager calls; waits up to
  // timeoutMs (negative: no limit) when nothing is pending. Returns once something happened or the
  // time is up.
  virtual void Pump(int timeoutMs) = 0;
  virtual void Wake() {}

  virtual SHORT AsyncKeyState(int vk) = 0;
  virtual bool CursorPos(POINT* point) = 0;
  virtual void MoveCursor(int, int) {}
  virtual void ConfineCursor(const RECT*) {}
  virtual void CursorVisible(bool) {}
  virtual void ShowCursorImage(HCURSOR) {}

  // Returns the answer, or -1 to have the window manager build the box as a dialog.
  virtual int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;
  // A dialog's modal loop found nothing to do (the headless backend runs its script here).
  virtual bool DialogIdle(HWND) { return false; }
  // DefWindowProcA's keyboard menu (SC_KEYMENU, F10): open the window's menu bar.
  // Default: the loop is entered and left at once, without a choice.
  virtual void KeyboardMenu(Window& window, int mnemonic);
  // Size of a text in the dialog font, for laying out message boxes.
  virtual SIZE MeasureDialogText(const std::string& text);
  // Dialog base units (average character width, character height) of a dialog font.
  virtual SIZE DialogBaseUnits(const std::string& face, int points);
};

// The one window manager.
struct State {
  std::recursive_mutex mutex;
  std::map<std::string, std::unique_ptr<WindowClass>> classes;  // upper-case names
  ATOM nextAtom = 0xC000;
  std::map<ULONG_PTR, std::unique_ptr<Window>> windows;
  std::map<ULONG_PTR, std::unique_ptr<Menu>> menus;
  std::map<ULONG_PTR, std::vector<ACCEL>> accelerators;
  ULONG_PTR nextHandle = 0x10000;

  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  MSG lastMessage{};

  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  int cursorCount = 0;
  RECT clip{};
  bool clipped = false;
  BYTE keyState[256] = {};  // 0x80 down, 0x01 toggled
  bool altAlone = false;    // Alt went down and no other key since: its release opens the menu
  bool heldFromModal[256] = {};  // went down while a modal dialog ran and not released since
  int sendDepth = 0;
  int cascade = 0;

  std::unique_ptr<Backend> backend;
};

State& GetState();
Backend& GetBackend();
// Creates the backend on first use (headless when SCANBLUR_HEADLESS=1 or no display opens).
void EnsureBackend();
bool IsHeadless();

ULONG_PTR NewHandle();
Window* LookupWindow(HWND handle);
Menu* LookupMenu(HMENU menu);
WindowClass* FindClass(const char* name);
void RegisterSystemClasses();

// Geometry helpers.
RECT FrameInsets(DWORD style, DWORD exStyle, bool hasMenu);
void RecomputeClient(Window& window);
RECT ClientRectOnScreen(const Window& window);  // screen coordinates of the client area
RECT WindowRectOnScreen(const Window& window);
MINMAXINFO QueryMinMax(Window& window);

// Sends WM_WINDOWPOSCHANGED (and through DefWindowProcA WM_MOVE / WM_SIZE) for a changed window.
void NotifyPosChanged(Window& window, const RECT& oldRect, const RECT& oldClient, UINT flags);
// Applies a new rect as SetWindowPos does; 'fromNative' means the windowing system already did it.
bool ApplyWindowPos(HWND handle, HWND insertAfter, int x, int y, int cx, int cy, UINT flags, bool fromNative);
// ShowWindow's state changes; 'fromNative' as above.
BOOL ApplyShow(HWND handle, int command, bool fromNative, const RECT* maximizedRect = nullptr);

void PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void Invalidate(Window& window, bool erase);
void ShowAndErase(Window& window);
void SetActive(HWND window);
void DestroyMenuTree(HMENU menu);
bool IsDescendant(HWND ancestor, HWND window);
std::vector<HWND> ChildrenOf(HWND parent);

// Controls.
bool IsControlClass(const WindowClass* windowClass);
void SetupControl(Window& window);
void NotifyParent(Window& control, WORD code);
void ButtonClicked(Window& button);  // a user click: auto check, BN_CLICKED
void ComboPicked(Window& combo, int index);  // a user selection: CBN_SELCHANGE
LRESULT DialogProcDefault(Window& dialog, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
// The control of 'dialog' that a mnemonic character leads to, searching on from 'from': a button
// to press ('press' set), or the control after a label, which takes the focus. Null: none.
HWND MnemonicTarget(HWND dialog, HWND from, int character, bool* press);

// Keys (for the backends): updates the key table and posts the keyboard message.
void KeyEvent(int vk, bool down, bool repeat);
// A key that a dialog's toolkit widgets handled: the key state follows, nothing is posted.
void DialogKeyEvent(int vk, bool down);
bool ModalDialogRunning();
// Clears keys the table holds down that the windowing system reports up (no messages).
void SyncKeyState();
void MouseMoveEvent(HWND window, int clientX, int clientY);
void MouseButtonEvent(HWND window, UINT message, int clientX, int clientY);
// The user moved or resized the window (client area now at clientOnScreen).
void UserMoveResize(HWND window, const RECT& clientOnScreen, bool interactive);
// Closes open size-move loops whose window has been still for a while.
void FinishStaleSizeMoves();
// Minimise / maximise / restore reported by the windowing system.
void UserShowState(HWND window, int command, const RECT* maximizedRect = nullptr);
void UserClose(HWND window);
void UserFocus(HWND window, bool gained);
void UserExpose(HWND window);
void UserMenuLoop(HWND window, bool enter);
void UserMenuCommand(HWND window, UINT id);

// The drawing target of a window's client area, resized to the client size.
std::vector<DWORD>& ClientPixels(Window& window, int* width, int* height);

int StringCompareNoCase(const std::string& a, const std::string& b);

}  // namespace wm
}  // namespace scanblur
