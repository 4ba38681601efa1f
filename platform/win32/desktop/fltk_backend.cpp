// The desktop backend: FLTK 1.3 on X11. Each top-level window is an Fl_Double_Window holding an
// Fl_Menu_Bar and a client area of its own (a subwindow that frames are put into); dialog controls
// are FLTK widgets at their template positions. Toolkit events are collected while FLTK dispatches
// them and turned into window-manager calls afterwards, so no window procedure runs inside FLTK,
// except around the menu bar's own modal loop (WM_ENTERMENULOOP / WM_EXITMENULOOP).
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/direct3d9/display_host.h"
#include "platform/win32/desktop/x11_display.h"
#include "platform/win32/gdi/icons.h"
#include "platform/win32/wm/backends.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

using desktop::Presenter;

constexpr int kFontSize = 12;  // FLTK label size that matches the dialog font's base units
// Replaces the height in a combo box's rect, both at creation and on later moves. In a Win32
// template that height takes in the opened list, while the FLTK widget is just the closed box.
constexpr int kComboHeight = 22;
// The bar lies inside the FLTK window but outside the Win32 client area, so conversions between
// the two add or take off this height: a 640x480 client area with a menu needs a 640x505 window.
constexpr int kMenuBarHeight = 25;

// Events gathered while FLTK dispatches; replayed into the window manager afterwards.
struct Pending {
  std::vector<std::function<void()>> actions;
  // Parallel to actions: geometry[i] describes actions[i], so both must grow, shrink and clear
  // together.
  std::vector<bool> geometry;  // the action reports a window placement
};
Pending& Queue() {
  static Pending pending;
  return pending;
}
// Actions should capture window handles, not Window or Native pointers: the window may be gone by
// the time they run, and a handle can be looked up again.
void Later(std::function<void()> action, bool geometry = false) {
  Queue().actions.push_back(std::move(action));
  Queue().geometry.push_back(geometry);
}
// Forgets the placements reported so far (the program is about to set its own); input stays.
void DropPendingGeometry() {
  Pending& q = Queue();
  std::vector<std::function<void()>> kept;
  for (size_t i = 0; i < q.actions.size(); ++i)
    if (!q.geometry[i]) kept.push_back(std::move(q.actions[i]));
  q.actions.swap(kept);
  // The kept actions are input only, so their flags are all false.
  q.geometry.assign(q.actions.size(), false);
}

// Translates an FLTK key to a Win32 virtual key, or 0 if it has none here; callers treat 0 as a
// key to leave to FLTK. FLTK names letter keys in lower case, while virtual keys use the
// upper-case code: 'a' becomes 'A'.
int VirtualKeyFor(int key) {
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  if (key >= '0' && key <= '9') return key;
  // FLTK numbers function keys from FL_F + 1, so FL_F + 5 gives VK_F1 + 4, which is VK_F5.
  if (key >= FL_F + 1 && key <= FL_F + 12) return VK_F1 + (key - FL_F - 1);
  if (key >= FL_KP + '0' && key <= FL_KP + '9') return VK_NUMPAD0 + (key - FL_KP - '0');
  switch (key) {
    case FL_Escape: return VK_ESCAPE;
    case FL_Enter:
    case FL_KP_Enter: return VK_RETURN;
    case FL_Tab: return VK_TAB;
    case FL_BackSpace: return VK_BACK;
    case ' ': return VK_SPACE;
    case FL_Up: return VK_UP;
    case FL_Down: return VK_DOWN;
    case FL_Left: return VK_LEFT;
    case FL_Right: return VK_RIGHT;
    case FL_Home: return VK_HOME;
    case FL_End: return VK_END;
    case FL_Page_Up: return VK_PRIOR;
    case FL_Page_Down: return VK_NEXT;
    case FL_Insert: return VK_INSERT;
    case FL_Delete: return VK_DELETE;
    // Left and right modifiers both become the general key, as in Win32 key messages.
    case FL_Shift_L: return VK_SHIFT;
    case FL_Shift_R: return VK_SHIFT;
    case FL_Control_L: return VK_CONTROL;
    case FL_Control_R: return VK_CONTROL;
    case FL_Alt_L: return VK_MENU;
    case FL_Alt_R: return VK_MENU;
    case FL_Pause: return VK_PAUSE;
    case FL_Caps_Lock: return VK_CAPITAL;
    case '-': return VK_OEM_MINUS;
    case '=': return VK_OEM_PLUS;
    case ',': return VK_OEM_COMMA;
    case '.': return VK_OEM_PERIOD;
  }
  return 0;
}

// The way back, used by AsyncKeyState to ask the X server about a key. It also knows the left and
// right modifier codes; a general one gives the left key, and the caller tries the right one
// itself.
KeySym KeySymFor(int vk) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<KeySym>(XK_a + (vk - 'A'));
  if (vk >= '0' && vk <= '9') return static_cast<KeySym>(XK_0 + (vk - '0'));
  if (vk >= VK_F1 && vk <= VK_F12) return static_cast<KeySym>(XK_F1 + (vk - VK_F1));
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<KeySym>(XK_KP_0 + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_ESCAPE: return XK_Escape;
    case VK_RETURN: return XK_Return;
    case VK_TAB: return XK_Tab;
    case VK_BACK: return XK_BackSpace;
    case VK_SPACE: return XK_space;
    case VK_UP: return XK_Up;
    case VK_DOWN: return XK_Down;
    case VK_LEFT: return XK_Left;
    case VK_RIGHT: return XK_Right;
    case VK_HOME: return XK_Home;
    case VK_END: return XK_End;
    case VK_PRIOR: return XK_Prior;
    case VK_NEXT: return XK_Next;
    case VK_INSERT: return XK_Insert;
    case VK_DELETE: return XK_Delete;
    case VK_SHIFT:
    case VK_LSHIFT: return XK_Shift_L;
    case VK_RSHIFT: return XK_Shift_R;
    case VK_CONTROL:
    case VK_LCONTROL: return XK_Control_L;
    case VK_RCONTROL: return XK_Control_R;
    case VK_MENU:
    case VK_LMENU: return XK_Alt_L;
    case VK_RMENU: return XK_Alt_R;
    case VK_PAUSE: return XK_Pause;
    case VK_CAPITAL: return XK_Caps_Lock;
  }
  return NoSymbol;
}

// The menu text "Config &display...\tF2": the label before the tab, the shortcut shown after it.
int ShortcutFor(const std::string& text) {
  size_t tab = text.find('\t');
  // No tab means that the item shows no shortcut.
  if (tab == std::string::npos) return 0;
  std::string key = text.substr(tab + 1);
  int modifiers = 0;
  // Strips modifier prefixes in whatever order they come: "Ctrl+Shift+S" leaves "S" with FL_CTRL
  // and FL_SHIFT set.
  for (;;) {
    if (key.rfind("Ctrl+", 0) == 0) {
      modifiers |= FL_CTRL;
      key = key.substr(5);
    } else if (key.rfind("Alt+", 0) == 0) {
      modifiers |= FL_ALT;
      key = key.substr(4);
    } else if (key.rfind("Shift+", 0) == 0) {
      modifiers |= FL_SHIFT;
      key = key.substr(6);
    } else {
      break;
    }
  }
  if (key == "ESC" || key == "Esc") return modifiers | FL_Escape;
  if (key == "Enter") return modifiers | FL_Enter;
  // "F2" gives FL_F + 2.
  if (key.size() >= 2 && (key[0] == 'F' || key[0] == 'f')) return modifiers | (FL_F + atoi(key.c_str() + 1));
  // Setting bit 0x20 turns a letter to lower case, as FLTK expects ('S' 0x53 becomes 's' 0x73);
  // digits already have that bit.
  if (key.size() == 1) return modifiers | (key[0] | 0x20);
  // An unknown key name leaves the item without a shortcut; it can still be picked from the menu.
  return 0;
}

class FltkBackend;
FltkBackend* backendInstance = nullptr;

struct Native;

// The client area of an application window: a subwindow of its own that frames are put into.
class ClientArea : public Fl_Window {
 public:
  // FL_NO_BOX keeps FLTK from painting a background over the frames.
  ClientArea(int x, int y, int w, int h, HWND handle) : Fl_Window(x, y, w, h), handle_(handle) { box(FL_NO_BOX); }
  void draw() override;
  int handle(int event) override;
  // Borrowed: the window's Native owns it, so it must outlive this widget.
  Presenter* presenter = nullptr;

 private:
  HWND handle_;
};

// Static text and group boxes: a box whose label may carry a mnemonic, drawn underlined.
class Label : public Fl_Box {
 public:
  Label(Fl_Boxtype box, int x, int y, int w, int h) : Fl_Box(box, x, y, w, h, nullptr) {}
  // A method of a subclass because FLTK's label flag and its setters are protected.
  void Prefix(bool on) {
    if (on)
      set_flag(SHORTCUT_LABEL);
    else
      clear_flag(SHORTCUT_LABEL);
  }
};

// Declared early because its address also serves as a mark: a widget with this callback is a
// dialog control whose user data is its HWND. DropDownList and FollowFocus test for that before
// they cast.
void ControlCallback(Fl_Widget* widget, void* data);

// Letters and digits: in a dialog they are mnemonics unless the focused widget takes them.
bool IsMnemonicKey(int vk) { return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'); }

// A combo box: closed, it takes the arrows, Home and End itself, as a dialog's drop-down list
// does (FLTK would give them to the group, which moves the focus to another control).
class DropDownList : public Fl_Choice {
 public:
  using Fl_Choice::Fl_Choice;
  int handle(int event) override {
    // With Alt, Ctrl or Meta held, the key goes to FLTK as usual.
    if (event == FL_KEYBOARD && !(Fl::event_state() & (FL_ALT | FL_CTRL | FL_META)) && callback() == ControlCallback) {
      int vk = VirtualKeyFor(Fl::event_key());
      if (vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END) {
        HWND control = reinterpret_cast<HWND>(user_data());
        Later([control, vk] {
          // The key goes to the control's own window as a message, so the selection is changed on
          // the window manager's side and not by FLTK.
          if (IsWindow(control)) SendMessageA(control, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
        });
        // Reports the key as used; otherwise FLTK would go on to its focus navigation.
        return 1;
      }
    }
    return Fl_Choice::handle(event);
  }
};

// The application menu bar: WM_ENTERMENULOOP before its modal loop, WM_EXITMENULOOP after it, then the command.
class MenuBar : public Fl_Menu_Bar {
 public:
  MenuBar(int x, int y, int w, int h, HWND handle) : Fl_Menu_Bar(x, y, w, h), handle_(handle) {}
  // A click is the one event that opens the menu here. The base class returns from it after the
  // menu has closed, and by then MenuItemCallback has stored the pick in chosen. The command is
  // sent last, after WM_EXITMENULOOP.
  int handle(int event) override {
    if (event != FL_PUSH) return Fl_Menu_Bar::handle(event);
    chosen = 0;
    UserMenuLoop(handle_, true);
    int result = Fl_Menu_Bar::handle(event);
    // Messages handled while the menu was open may have destroyed the window, so it is tested
    // again before each call.
    if (IsWindow(handle_)) UserMenuLoop(handle_, false);
    if (chosen && IsWindow(handle_)) UserMenuCommand(handle_, chosen);
    chosen = 0;
    return result;
  }
  // Command id picked in the current menu loop; 0 means that nothing was picked.
  UINT chosen = 0;

 private:
  HWND handle_;
};

// A top-level window as FLTK sees it: menu bar plus client area, without the frame. Its position
// is therefore the client area's corner moved up by the menu bar, and handlers here report changes
// to the window manager unless the program caused them.
class TopWindow : public Fl_Double_Window {
 public:
  TopWindow(int x, int y, int w, int h, HWND handle) : Fl_Double_Window(x, y, w, h), handle_(handle) {}
  int handle(int event) override;
  void resize(int x, int y, int w, int h) override;
  HWND Handle() const { return handle_; }
  // Set around toolkit calls that show, hide, resize or iconize; the handlers then do not report
  // the resulting events as user actions. It must be cleared afterwards, or real user actions go
  // unnoticed.
  bool programChange = false;  // geometry set by the program, not the user

 private:
  void FollowFocus();
  HWND handle_;
  Fl_Widget* focus_ = nullptr;  // the control FLTK gave the focus to, last seen
};

// The toolkit side of one Window, stored in window.native from WindowCreated to WindowDestroyed.
// An application window uses top, menuBar, clientArea and presenter; a dialog has controls in
// place of the last two; a dialog control has just widget. The widgets are raw pointers because
// FLTK's groups own their children.
struct Native {
  HWND handle = nullptr;
  TopWindow* top = nullptr;
  MenuBar* menuBar = nullptr;
  ClientArea* clientArea = nullptr;   // application windows
  Fl_Group* controls = nullptr;        // dialogs
  Fl_Widget* widget = nullptr;         // controls
  std::unique_ptr<Presenter> presenter;
  // The menu bar uses this array in place and does not copy it, so it must live and stay put as
  // long as the bar shows it.
  std::vector<Fl_Menu_Item> menuItems;
  // One text for each entry of menuItems, at the same index; the entries point into these strings.
  std::vector<std::string> menuTexts;
  // The same arrangement for a combo box: the widget reads this array and the texts below
  // directly.
  std::vector<Fl_Menu_Item> choiceItems;
  std::vector<std::string> choiceTexts;
  // A widget merely refers to its image, so the image is kept here.
  std::unique_ptr<Fl_RGB_Image> icon;
  // Fl_RGB_Image does not copy its pixels; they have to outlive the image made from them.
  std::vector<unsigned char> iconPixels;
  std::string label;
  // While set, GeometryChanged leaves a visible window alone and resize reports nothing.
  bool fullscreen = false;
  // Resizes within half a second of this moment count as an echo of the program's change, not as
  // the user's.
  std::chrono::steady_clock::time_point programChangeAt{};
  // The FLTK window's placement, menu bar included, to return to from fullscreen.
  int savedX = 0, savedY = 0, savedW = 0, savedH = 0;
  // Cleared when the program hides the window, so that the next show sets the X properties and
  // waits for the mapping again.
  bool mapped = false;
  std::chrono::steady_clock::time_point maximizeRequestedAt{};
  // The program asked the window manager to maximise the window, which has not done it yet.
  bool AwaitingMaximize() const { return std::chrono::steady_clock::now() - maximizeRequestedAt < std::chrono::seconds(1); }
};

// The client area of a minimised or maximised window at its normal placement, on the screen.
RECT NormalClientRect(const Window& window) {
  // restoreRect includes the frame, so the insets come off. A rect of 100,100 to 500,400 with
  // insets 4, 24, 4, 4 gives 104,124 to 496,396.
  RECT r = window.restoreRect, insets = window.clientInsets;
  return RECT{r.left + insets.left, r.top + insets.top, r.right - insets.right, r.bottom - insets.bottom};
}

// Null for an unknown handle and for a window whose native part is already being taken down;
// callers have to test for it.
Native* NativeOf(HWND handle) {
  Window* window = LookupWindow(handle);
  return window ? static_cast<Native*>(window->native) : nullptr;
}

void ClientArea::draw() {
  // The presenter keeps the last picture, so uncovered parts are restored without the program.
  // Before the first picture the area is white.
  if (presenter && presenter->HasImage()) {
    presenter->Repaint(fl_xid(this));
  } else {
    fl_rectf(0, 0, w(), h(), FL_WHITE);
  }
  HWND handle = handle_;
  // The program hears of the exposure after FLTK has finished drawing.
  Later([handle] { UserExpose(handle); });
}

int ClientArea::handle(int event) {
  HWND handle = handle_;
  Window* window = LookupWindow(handle);
  if (!window) return Fl_Window::handle(event);
  // A disabled window claims pointer moves without reporting them, and leaves other events to
  // FLTK.
  if (window->style & WS_DISABLED) return event == FL_ENTER || event == FL_MOVE ? 1 : Fl_Window::handle(event);
  // FLTK gives positions relative to the window that receives the event. The client area is a
  // window of its own, so these are client coordinates already.
  int x = Fl::event_x(), y = Fl::event_y();
  switch (event) {
    case FL_ENTER:
    case FL_MOVE:
    // FLTK reports moves with a button held as drags; Win32 has one message for both.
    case FL_DRAG:
      Later([handle, x, y] { MouseMoveEvent(handle, x, y); });
      return 1;
    case FL_PUSH:
    case FL_RELEASE: {
      int button = Fl::event_button();
      bool down = event == FL_PUSH;
      UINT message = button == FL_RIGHT_MOUSE ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                     : button == FL_MIDDLE_MOUSE ? (down ? WM_MBUTTONDOWN : WM_MBUTTONUP)
                                                 : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
      Later([handle, message, x, y] { MouseButtonEvent(handle, message, x, y); });
      // Claiming the press is what makes FLTK send the later drags and the release here, even from
      // outside the area.
      return 1;
    }
  }
  return Fl_Window::handle(event);
}

// Keys take different ways: an application window claims them for its window procedure, while a
// dialog lets its FLTK widgets work and only passes the state on. Hiding and showing that the
// program did not cause become minimise and restore.
int TopWindow::handle(int event) {
  HWND handle = handle_;
  Window* window = LookupWindow(handle);
  bool isDialog = window && window->dialog;
  switch (event) {
    case FL_KEYDOWN:
    case FL_KEYUP: {
      if (isDialog) {
        // The dialog's widgets take their keys (Esc closes, Enter presses the default); the key
        // state still follows. A letter no widget took is a mnemonic: the window manager's
        // dialog keyboard finds its control.
        int vk = VirtualKeyFor(Fl::event_key());
        bool down = event == FL_KEYDOWN;
        if (IsMnemonicKey(vk)) {
          Later([vk, down] { KeyEvent(vk, down, false); });
          return 1;
        }
        // Tells the window manager about the key, then breaks so that FLTK handles it too.
        if (vk) Later([vk, down] { DialogKeyEvent(vk, down); });
        break;
      }
      // A window disabled by its modal dialog swallows keys.
      if (window && (window->style & WS_DISABLED)) return 1;
      int vk = VirtualKeyFor(Fl::event_key());
      // A key without a Win32 code is left to FLTK.
      if (!vk) return 0;
      bool down = event == FL_KEYDOWN;
      Later([handle, vk, down] {
        // The server gives keys to the focused window: that window is the active one.
        if (GetActiveWindow() != handle && IsWindowEnabled(handle)) UserFocus(handle, true);
        KeyEvent(vk, down, false);
      });
      return 1;
    }
    case FL_SHORTCUT:
      // Claimed before the base class could offer it to the menu bar: menu shortcuts are shown as
      // text, but the program acts on the key message itself.
      if (!isDialog && window) return 1;
      // Without a focused widget a key comes as a shortcut: mnemonics go the same way.
      if (isDialog && IsMnemonicKey(VirtualKeyFor(Fl::event_key()))) {
        int vk = VirtualKeyFor(Fl::event_key());
        // Reported as a press, the one kind of key event that FLTK turns into a shortcut.
        Later([vk] { KeyEvent(vk, true, false); });
        return 1;
      }
      break;
    case FL_HIDE:
      // Unmapped while the program still shows it: the window manager minimised it. A window
      // the user cannot minimise comes back: one without a minimise box (a dialog; some window
      // managers offer it anyway), or one disabled by its modal dialog (minimised with it).
      if (window && window->visible && !window->minimized && !programChange) {
        // Read now, while the style still is what it was when the window vanished.
        bool minimisable = (window->style & WS_MINIMIZEBOX) && !(window->style & WS_DISABLED);
        Later([handle, minimisable] {
          Window* w = LookupWindow(handle);
          // Tested again at replay: the program may have hidden or minimised the window itself in
          // the meantime.
          if (!w || !w->visible || w->minimized) return;
          if (minimisable) {
            UserShowState(handle, SW_SHOWMINNOACTIVE);
            return;
          }
          // Maps the window again, but only if the server still has it unmapped.
          Native* native = NativeOf(handle);
          if (native && native->top && native->top->shown() && desktop::WindowIsHidden(fl_display, fl_xid(native->top)))
            XMapRaised(fl_display, fl_xid(native->top));
        });
      }
      break;
    case FL_SHOW:
      // The reverse case: the window manager brought a minimised window back.
      if (window && window->minimized && !programChange)
        Later([handle] {
          Window* w = LookupWindow(handle);
          if (w && w->minimized) UserShowState(handle, SW_RESTORE);
        });
      break;
  }
  // The base class goes first because it is what moves FLTK's focus; FollowFocus then compares the
  // result with the last one seen.
  int used = Fl_Double_Window::handle(event);
  if (isDialog) FollowFocus();
  return used;
}

// Tab and clicks move FLTK's focus among a dialog's controls: the window manager's focus follows.
void TopWindow::FollowFocus() {
  Fl_Widget* focus = Fl::focus();
  // Runs after every event of a dialog, so the usual case of no change ends here.
  if (focus == focus_) return;
  // Remembered before the tests below, so a focus that is no control is looked at once. The
  // pointer is compared and never dereferenced.
  focus_ = focus;
  // Only a control of this very dialog has an HWND in its user data.
  if (!focus || focus->window() != this || focus->callback() != ControlCallback) return;
  HWND control = reinterpret_cast<HWND>(focus->user_data());
  Later([control] {
    // The GetFocus test, like the one in FocusChanged, keeps the two focus records from setting
    // each other in turn.
    if (IsWindow(control) && GetFocus() != control) SetFocus(control);
  });
}

void LayOutWindow(Native& native, Window& window);

// FLTK calls this both for the program's own changes and for those made by the window manager or
// the user. The contents are laid out in either case; the report to the window manager side
// follows only for the second kind.
void TopWindow::resize(int x, int y, int w, int h) {
  Fl_Double_Window::resize(x, y, w, h);
  HWND handle = handle_;
  Native* native = NativeOf(handle);
  Window* window = LookupWindow(handle);
  if (native && window) LayOutWindow(*native, *window);
  if (programChange || !shown()) return;
  // Fullscreen placement is set by SetFullscreen and needs no report.
  if (!native || !window || native->fullscreen) return;
  int menu = window->menu ? kMenuBarHeight : 0;
  // Takes the menu bar off: a window at 100,75 of 640x505 with a menu has its client area at
  // 100,100 to 740,580.
  RECT client{x, y + menu, x + w, y + h};
  bool maximized = desktop::WindowIsMaximized(fl_display, fl_xid(this));
  // Where the window shows on its way to being maximised is no news.
  if (!maximized && window->maximized && native->AwaitingMaximize()) return;
  // What the window manager does just after the program placed the window is no user action.
  bool interactive = !maximized && std::chrono::steady_clock::now() - native->programChangeAt > std::chrono::milliseconds(500);
  // The state is brought up to date before the rectangle, so UserMoveResize meets a window already
  // marked as maximised or normal. The final "true" marks the action as a placement, which
  // DropPendingGeometry may discard.
  Later([handle, client, maximized, interactive] {
    Window* window = LookupWindow(handle);
    if (!window) return;
    if (maximized && !window->maximized) {
      RECT insets = window->clientInsets;
      // Adds the frame back on, since the maximised placement is given as the outer rectangle.
      RECT outer{client.left - insets.left, client.top - insets.top, client.right + insets.right, client.bottom + insets.bottom};
      UserShowState(handle, SW_SHOWMAXIMIZED, &outer);
    }
    if (!maximized && window->maximized) UserShowState(handle, SW_RESTORE);
    UserMoveResize(handle, client, interactive);
  }, true);
}

// Takes the place of FLTK's default, which would simply hide the window; whether it closes is up
// to the program.
void CloseCallback(Fl_Widget* widget, void*) {
  HWND handle = static_cast<TopWindow*>(widget)->Handle();
  Later([handle] { UserClose(handle); });
}

// Shared by the dialog's active controls. A combo box reports the chosen index, read now because
// the widget may change before the replay; other widgets report a click.
void ControlCallback(Fl_Widget* widget, void* data) {
  HWND handle = reinterpret_cast<HWND>(data);
  if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
    int index = choice->value();
    Later([handle, index] {
      if (Window* w = LookupWindow(handle)) ComboPicked(*w, index);
    });
    return;
  }
  // The widget's own check mark is not read: ControlChanged sets it from the control's state.
  Later([handle] {
    if (Window* w = LookupWindow(handle)) ButtonClicked(*w);
  });
}

// Only notes the command id, which travels in the user-data pointer. MenuBar::handle sends the
// command once the menu loop has ended.
void MenuItemCallback(Fl_Widget* widget, void* data) {
  if (auto* bar = dynamic_cast<MenuBar*>(widget)) bar->chosen = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(data));
}

// Builds the FLTK menu array from a window-manager menu: popups become submenus.
void AppendMenuItems(Native& native, HMENU handle, int depth) {
  Menu* menu = LookupMenu(handle);
  // The depth limit ends the recursion for a menu that contains itself.
  if (!menu || depth > 8) return;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const MenuItem& item = menu->items[i];
    if (item.flags & MF_SEPARATOR) {
      // FLTK has no separator entry; it draws a line below the item before it. A separator at the
      // very start has no such item and is left out.
      if (!native.menuItems.empty()) native.menuItems.back().flags |= FL_MENU_DIVIDER;
      continue;
    }
    Fl_Menu_Item entry{};
    // A text is added with each entry, empty ones for the end marks, because MenuChanged pairs the
    // two lists by index.
    native.menuTexts.push_back(item.text.substr(0, item.text.find('\t')));
    entry.text = nullptr;  // set once the texts stop moving
    entry.shortcut_ = ShortcutFor(item.text);
    if (item.flags & (MF_GRAYED | MF_DISABLED)) entry.flags |= FL_MENU_INACTIVE;
    // Only checked items become toggles; an unchecked one looks like any other.
    if (item.flags & MF_CHECKED) entry.flags |= FL_MENU_TOGGLE | FL_MENU_VALUE;
    if (item.submenu) {
      // FLTK keeps menus flat: the entries of a submenu follow its title up to an empty entry.
      // File with Open and Exit becomes File, Open, Exit, end mark.
      entry.flags |= FL_SUBMENU;
      native.menuItems.push_back(entry);
      AppendMenuItems(native, item.submenu, depth + 1);
      native.menuItems.push_back(Fl_Menu_Item{});
      native.menuTexts.push_back(std::string());
    } else {
      // The callback also tells a command from a title; KeyboardMenu tests for it before it reads
      // the id.
      entry.callback_ = MenuItemCallback;
      entry.user_data_ = reinterpret_cast<void*>(static_cast<ULONG_PTR>(item.id));
      native.menuItems.push_back(entry);
    }
  }
}

class DesktopHost;

HWND HandleOfXWindow(::Window xid);

// Sees raw X events before FLTK does. Returning 1 consumes the event, 0 passes it on; focus events
// are noted here and still go to FLTK.
int SystemEvent(void* event, void*) {
  const XEvent& e = *static_cast<XEvent*>(event);
  // Completions of shared-memory puts are ours; FLTK has no use for them.
  if (Presenter::CompletionEvent(fl_display, e)) return 1;
  // The window manager's focus changes make the activation follow (FLTK keeps them to itself).
  if ((e.type == FocusIn || e.type == FocusOut) && e.xfocus.detail != NotifyInferior &&
      (e.xfocus.mode == NotifyNormal || e.xfocus.mode == NotifyWhileGrabbed)) {
    // The test above leaves out focus moving into a window's own subwindow and changes caused by a
    // grab starting or ending, which would look like a loss of activation. The lookup finds
    // top-level windows and gives null for others.
    HWND handle = HandleOfXWindow(e.xfocus.window);
    bool gained = e.type == FocusIn;
    if (handle)
      Later([handle, gained] {
        // Keys released while another program had the focus are up again.
        if (gained) SyncKeyState();
        UserFocus(handle, gained);
      });
  }
  return 0;
}

// The window manager calls these methods when one of its windows changes, and they bring FLTK in
// line. The other direction runs through Pump: FLTK dispatches, handlers queue actions with Later,
// and Flush replays them.
class FltkBackend : public Backend {
 public:
  explicit FltkBackend(Display* display);
  ~FltkBackend() override = default;
  const char* Name() override { return "desktop"; }
  DisplayHost* Host() override;
  FrameMetrics Metrics() override { return metrics_; }
  RECT ScreenRect() override {
    return RECT{0, 0, static_cast<LONG>(current_.Width), static_cast<LONG>(current_.Height)};
  }
  RECT WorkArea() override {
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h);
    return RECT{x, y, x + w, y + h};
  }
  int RefreshRate() override { return static_cast<int>(current_.RefreshRate); }

  void WindowCreated(Window& window) override;
  void WindowDestroyed(Window& window) override;
  void GeometryChanged(Window& window) override;
  void StyleChanged(Window&) override {}
  void TextChanged(Window& window) override;
  void MenuChanged(Window& window) override;
  void ControlChanged(Window& window) override;
  void EnableChanged(Window& window) override;
  void IconChanged(Window& window) override;
  void ActivateRequested(Window&) override {}
  void FocusChanged(Window& window) override {
    Native* native = static_cast<Native*>(window.native);
    // The focus is taken only if FLTK has it elsewhere, so a change that began in FLTK is not sent
    // back to it.
    if (native && native->widget && Fl::focus() != native->widget) native->widget->take_focus();
  }
  void ClientPixelsChanged(Window& window) override;

  // 0 polls, a negative time waits until something happens, and a positive one is turned from
  // milliseconds to seconds (16 becomes 0.016). Window procedures run from the Flush at the end,
  // after FLTK has returned.
  void Pump(int timeoutMs) override {
    if (timeoutMs == 0)
      Fl::check();
    else if (timeoutMs < 0)
      Fl::wait(1e20);
    else
      Fl::wait(timeoutMs / 1000.0);
    Flush();
  }
  // Ends a wait in Pump, also from another thread.
  void Wake() override { Fl::awake(); }

  // Asks the X server for the state at this moment, so keys and buttons show even before their
  // events have been dispatched.
  SHORT AsyncKeyState(int vk) override {
    if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
      ::Window root, child;
      int rx, ry, wx, wy;
      unsigned mask = 0;
      XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
      // X counts the middle button as 2 and the right one as 3.
      unsigned bit = vk == VK_LBUTTON ? Button1Mask : vk == VK_RBUTTON ? Button3Mask : Button2Mask;
      // The top bit means "down now", so callers may test it or the sign; the low bit is left at
      // 0.
      return (mask & bit) ? static_cast<SHORT>(0x8000) : 0;
    }
    KeySym sym = KeySymFor(vk);
    if (sym == NoSymbol) return 0;
    bool down = desktop::KeyDown(display_, sym);
    // A general modifier counts as down if either side is; KeySymFor gave the left key, so the
    // right one is asked next.
    if (!down && (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU))
      down = desktop::KeyDown(display_, vk == VK_SHIFT ? XK_Shift_R : vk == VK_CONTROL ? XK_Control_R : XK_Alt_R);
    return down ? static_cast<SHORT>(0x8000) : 0;
  }
  bool CursorPos(POINT* point) override {
    int x = 0, y = 0;
    Fl::get_mouse(x, y);
    *point = POINT{x, y};
    return true;
  }
  void MoveCursor(int x, int y) override {
    // No source window and the root as target make x and y absolute screen positions.
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    // Sent at once; without it the request could sit in Xlib's buffer until the next event wait.
    XFlush(display_);
  }
  void ConfineCursor(const RECT* rect) override {
    // The pointer is confined to the active window while a clip is set (the program clips to
    // its fullscreen window); releasing the clip releases the grab.
    if (!rect) {
      XUngrabPointer(display_, CurrentTime);
      XFlush(display_);
      return;
    }
    Window* active = LookupWindow(GetActiveWindow());
    Native* native = active ? static_cast<Native*>(active->native) : nullptr;
    // The server refuses to confine the pointer to a window that is not on the screen.
    if (!native || !native->top || !native->top->shown()) return;
    ::Window xid = fl_xid(native->top);
    // With owner events on, the program's windows go on getting pointer events as usual; the grab
    // serves to hold the pointer inside xid.
    XGrabPointer(display_, xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                 xid, None, CurrentTime);
    XFlush(display_);
  }
  void CursorVisible(bool visible) override {
    // cursor_ is left alone, so showing the cursor again brings the same shape back.
    cursorHidden_ = !visible;
    ApplyCursor();
  }
  void ShowCursorImage(HCURSOR cursor) override {
    cursor_ = cursor;
    ApplyCursor();
  }
  int ShowMessageBox(HWND, const char*, const char*, UINT) override { return -1; }
  // Opens the menu bar from the keyboard, with the same order as a click: enter the loop, let the
  // user choose, leave the loop, send the command. With no bar to show, the enter and leave calls
  // are still made as a pair.
  void KeyboardMenu(Window& window, int mnemonic) override {
    HWND handle = window.handle;
    Native* native = static_cast<Native*>(window.native);
    MenuBar* bar = native ? native->menuBar : nullptr;
    const Fl_Menu_Item* items = bar ? bar->menu() : nullptr;
    UserMenuLoop(handle, true);
    const Fl_Menu_Item* picked = nullptr;
    if (items && items->text && native->top->shown() && bar->visible()) {
      // The title whose mnemonic was typed, else the first one.
      const Fl_Menu_Item* title = items;
      // next() steps from title to title and skips the submenu entries stored between them.
      for (const Fl_Menu_Item* item = items; item && item->text; item = item->next()) {
        const char* amp = strchr(item->text, '&');
        if (mnemonic && amp && tolower(static_cast<unsigned char>(amp[1])) == tolower(mnemonic)) title = item;
      }
      // Runs FLTK's own event loop until the user chooses or gives up, with the chosen title
      // already open.
      picked = items->pulldown(bar->x(), bar->y(), bar->w(), bar->h(), title, bar, nullptr, 1);
    }
    // The program may have destroyed the window while the menu was open; the native pointers above
    // must not be used after this point.
    if (!IsWindow(handle)) return;
    UserMenuLoop(handle, false);
    // A pick counts only if it carries the command callback, since only then does its user data
    // hold an id.
    if (picked && picked->callback_ == MenuItemCallback && IsWindow(handle))
      UserMenuCommand(handle, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(picked->user_data_)));
  }
  SIZE MeasureDialogText(const std::string& text) override {
    // Same font and size as the dialog widgets, so the measure fits what they draw.
    fl_font(FL_HELVETICA, kFontSize);
    int w = 0, h = 0;
    // A width of 0 on entry turns wrapping off, and the last argument has '@' measured as plain
    // text.
    fl_measure(text.c_str(), w, h, 0);
    return SIZE{w, h};
  }
  SIZE DialogBaseUnits(const std::string&, int) override {
    fl_font(FL_HELVETICA, kFontSize);
    // Average letter width, rounded as Win32 does: the 52 letters divided by 26 give twice the
    // average. A width of 364 gives 14, then (14 + 1) / 2 = 7.5, cut to 7.
    double width = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return SIZE{static_cast<LONG>((width / 26 + 1) / 2), static_cast<LONG>(fl_height())};
  }

  Display* display() const { return display_; }
  const D3DDISPLAYMODE& current() const { return current_; }
  const std::vector<D3DDISPLAYMODE>& modes() const { return modes_; }
  void Flush() {
    // Replays what FLTK reported; replaying may cause more (nested loops), so take turns.
    for (int round = 0; round < 8 && !Queue().actions.empty(); ++round) {
      // The queue is emptied before anything runs: an action may pump events itself and so add to
      // the queue or come back into Flush. What is left after eight rounds waits for the next
      // Pump.
      std::vector<std::function<void()>> actions;
      actions.swap(Queue().actions);
      // Must go along with the swapped actions to keep the two lists parallel.
      Queue().geometry.clear();
      for (auto& action : actions) action();
    }
  }

 private:
  // Works out one shape from the hidden flag and the current cursor and gives it to the top-level
  // windows on screen. Windows shown later get it from GeometryChanged.
  void ApplyCursor() {
    Fl_Cursor shape = FL_CURSOR_DEFAULT;
    const gdi::IconImage* image = gdi::LookupIcon(cursor_);
    // Hiding wins over any image, and a null cursor also means none, as in Win32.
    if (cursorHidden_ || !cursor_) {
      shape = FL_CURSOR_NONE;
    } else if (image) {
      // Only the system cursors listed have an FLTK shape; an image with another id keeps the
      // default arrow.
      switch (image->systemId) {
        case 32513: shape = FL_CURSOR_INSERT; break;
        case 32514: shape = FL_CURSOR_WAIT; break;
        case 32515: shape = FL_CURSOR_CROSS; break;
        case 32642: shape = FL_CURSOR_NWSE; break;
        case 32643: shape = FL_CURSOR_NESW; break;
        case 32644: shape = FL_CURSOR_WE; break;
        case 32645: shape = FL_CURSOR_NS; break;
        case 32646: shape = FL_CURSOR_MOVE; break;
        case 32649: shape = FL_CURSOR_HAND; break;
        case 32651: shape = FL_CURSOR_HELP; break;
      }
    }
    for (auto& entry : GetState().windows) {
      Native* native = static_cast<Native*>(entry.second->native);
      if (native && native->top && native->top->shown()) native->top->cursor(shape);
    }
  }
  Display* display_;
  ::Window groupLeader_ = 0;
  FrameMetrics metrics_;
  D3DDISPLAYMODE current_{};
  std::vector<D3DDISPLAYMODE> modes_;
  // The shape last asked for, kept while the cursor is hidden.
  HCURSOR cursor_ = nullptr;
  bool cursorHidden_ = false;
  std::unique_ptr<DesktopHost> host_;
};

// The display side that Direct3D code talks to: it reports modes and window state, switches
// fullscreen and puts finished frames into a window's client area. It holds no window state of its
// own and looks handles up on each call.
class DesktopHost : public DisplayHost {
 public:
  explicit DesktopHost(FltkBackend* backend) : backend_(backend) {}
  const char* AdapterDescription() override { return "scanblur display (X11)"; }
  D3DDISPLAYMODE CurrentMode() override { return backend_->current(); }
  std::vector<D3DDISPLAYMODE> Modes() override { return backend_->modes(); }
  bool IsWindow(HWND window) override { return ::IsWindow(window) != FALSE; }
  bool GetClientSize(HWND window, UINT* width, UINT* height) override {
    RECT r;
    if (!GetClientRect(window, &r)) return false;
    // A client rectangle starts at 0,0, so right and bottom are the size. Either output may be
    // null.
    if (width) *width = static_cast<UINT>(r.right);
    if (height) *height = static_cast<UINT>(r.bottom);
    return true;
  }
  // Both follow the window manager's events (unmapping, focus), so no request is made per frame.
  bool IsMinimized(HWND window) override { return IsIconic(window) != FALSE; }
  bool HasFocus(HWND window) override {
    HWND active = GetActiveWindow();
    // A window also has the focus when the active window is one of its children.
    return active && (active == window || IsChild(window, active));
  }
  void SetFullscreen(HWND handle, bool fullscreen) override {
    Native* native = NativeOf(handle);
    Window* window = LookupWindow(handle);
    // Asking for the state the window already has does nothing, so the saved placement is not
    // overwritten by the fullscreen one.
    if (!native || !native->top || !window || native->fullscreen == fullscreen) return;
    TopWindow* top = native->top;
    native->programChangeAt = std::chrono::steady_clock::now();
    if (fullscreen) {
      native->savedX = top->x();
      native->savedY = top->y();
      native->savedW = top->w();
      native->savedH = top->h();
      // Set before the toolkit call, so that the resizes it causes are not reported and
      // ApplyWindowPos below leaves the FLTK window alone.
      native->fullscreen = true;
      top->programChange = true;
      if (native->menuBar) native->menuBar->hide();
      // A fixed frame has equal minimum and maximum sizes, which would rule out the size of the
      // screen.
      top->size_range(1, 1);
      top->fullscreen();
      top->programChange = false;
      RECT screen = backend_->ScreenRect();
      // Brings the window manager's own record to the full screen.
      ApplyWindowPos(handle, HWND_TOPMOST, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                     SWP_NOACTIVATE | SWP_SHOWWINDOW, true);
      LayOut(*native, *window);
    } else {
      native->fullscreen = false;
      top->programChange = true;
      // The placement saved on entry was the maximised one, so it is replaced by the normal one
      // with the menu bar added on top.
      if (window->maximized) {
        // Back at the normal placement first; the placement the program sets next maximises it.
        RECT client = NormalClientRect(*window);
        int menuHeight = window->menu ? kMenuBarHeight : 0;
        native->savedX = client.left;
        native->savedY = client.top - menuHeight;
        native->savedW = client.right - client.left;
        native->savedH = client.bottom - client.top + menuHeight;
      }
      top->fullscreen_off(native->savedX, native->savedY, native->savedW, native->savedH);
      // The window manager restores its own idea of the placement a little later; let it settle
      // so that the placement the program sets next is the last word.
      for (int i = 0; i < 10; ++i) Fl::wait(0.02);
      // The waits above call FLTK directly and not through Pump, so nothing was replayed and the
      // placements they gathered can still be dropped. programChange stays set until this is done.
      DropPendingGeometry();
      top->programChange = false;
      LayOut(*native, *window);
    }
    Fl::check();
  }
  void PresentFrame(HWND handle, const DWORD* pixels, UINT width, UINT height, UINT pitchBytes) override {
    Native* native = NativeOf(handle);
    // A frame for a window that is not on the screen, or that has no client area, is dropped
    // without an error.
    if (!native || !native->clientArea || !native->clientArea->shown() || !native->presenter) return;
    ClientArea* area = native->clientArea;
    // A window is filled; the screen shows the picture whole and in its shape.
    RECT picture = native->fullscreen ? FitPicture(width, height, static_cast<UINT>(area->w()), static_cast<UINT>(area->h()))
                                      : RECT{0, 0, area->w(), area->h()};
    native->presenter->Present(fl_xid(area), pixels, width, height, pitchBytes, area->w(), area->h(), picture);
  }
  static void LayOut(Native& native, Window& window);

 private:
  FltkBackend* backend_;
};

void DesktopHost::LayOut(Native& native, Window& window) { LayOutWindow(native, window); }

// Places the menu bar and contents inside the FLTK window's present size; it changes no top-level
// geometry, so resize can call it. With a menu, a 640x505 window gets its client area at y 25 with
// height 480.
void LayOutWindow(Native& native, Window& window) {
  TopWindow* top = native.top;
  if (!top) return;
  // In fullscreen the bar gives its room to the client area.
  bool menu = native.menuBar && window.menu && !native.fullscreen;
  int menuHeight = menu ? kMenuBarHeight : 0;
  if (native.menuBar) {
    if (menu) {
      native.menuBar->resize(0, 0, top->w(), kMenuBarHeight);
      native.menuBar->show();
    } else {
      native.menuBar->hide();
    }
  }
  // Kept at least 1 high, since X allows no empty windows.
  if (native.clientArea) native.clientArea->resize(0, menuHeight, top->w(), std::max(1, top->h() - menuHeight));
  if (native.controls) native.controls->resize(0, 0, top->w(), top->h());
}

// Sets up FLTK on the given X connection. The connection has to be handed over first, so that FLTK
// does not open one of its own, and the visual is chosen before any window exists.
FltkBackend::FltkBackend(Display* display) : display_(display) {
  fl_open_display(display);
  Fl::lock();  // makes Fl::awake usable from other threads
  FL_NORMAL_SIZE = kFontSize;
  // The metric twin of the platform's UI faces, narrower than the toolkit's default sans face.
  Fl::set_font(FL_HELVETICA, " Liberation Sans");
  // The first character of an FLTK font name is its style: blank for plain, B for bold.
  Fl::set_font(FL_HELVETICA_BOLD, "BLiberation Sans");
  Fl::visual(FL_RGB);
  Fl_Window::default_xclass(program_invocation_short_name);
  groupLeader_ = desktop::CreateGroupLeader(display, program_invocation_short_name);
  // Also fills current_, from which ScreenRect and RefreshRate answer.
  modes_ = desktop::QueryModes(display, &current_);
  desktop::FrameExtents extents = desktop::QueryFrameExtents(display);
  metrics_.sizingFrame = RECT{extents.left, extents.top, extents.right, extents.bottom};
  metrics_.fixedFrame = metrics_.sizingFrame;
  metrics_.thinBorder = std::max(0, extents.left);
  // The top edge holds border and caption together, so the border is taken off: extents of 4 left
  // and 28 top give a border of 4 and a caption of 24. Negative results become 0.
  metrics_.caption = std::max(0, extents.top - extents.left);
  metrics_.menuBar = kMenuBarHeight;
  host_ = std::make_unique<DesktopHost>(this);
  Fl::add_system_handler(SystemEvent, nullptr);
}

DisplayHost* FltkBackend::Host() { return host_.get(); }

// Makes the toolkit objects for a new window but shows nothing; that is left to GeometryChanged.
// Dialog controls become widgets in their parent's group, other top-level windows get an FLTK
// window.
void FltkBackend::WindowCreated(Window& window) {
  auto native = new Native;
  native->handle = window.handle;
  // Attached before any early return, so even a child without a widget has a Native to be freed
  // later.
  window.native = native;
  if (window.style & WS_CHILD) {
    Native* parent = NativeOf(window.parent);
    // Only children of a dialog that are known controls get a widget.
    if (!parent || !parent->controls || !window.control) return;
    RECT r = window.rect;
    // The dialog's group starts at 0,0 of its window, so a control's rectangle serves unchanged as
    // its widget position.
    int x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    Fl_Widget* widget = nullptr;
    native->label = window.text;
    switch (window.control->kind) {
      case ControlKind::PushButton: widget = new Fl_Button(x, y, w, h); break;
      case ControlKind::DefPushButton: widget = new Fl_Return_Button(x, y, w, h); break;
      case ControlKind::RadioButton: widget = new Fl_Round_Button(x, y, w, h); break;
      case ControlKind::CheckBox: widget = new Fl_Check_Button(x, y, w, h); break;
      case ControlKind::GroupBox: {
        // The frame starts half a text height lower and is that much shorter: with 12-pixel text
        // it moves down 6 pixels and its bottom edge stays in place.
        auto* box = new Label(FL_ENGRAVED_FRAME, x, y + kFontSize / 2, w, h - kFontSize / 2);
        box->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        widget = box;
        break;
      }
      case ControlKind::Static: {
        auto* box = new Label(FL_NO_BOX, x, y, w, h);
        DWORD type = window.style & SS_TYPEMASK;
        box->align((type == SS_CENTER ? FL_ALIGN_CENTER : type == SS_RIGHT ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT) | FL_ALIGN_INSIDE |
                   FL_ALIGN_TOP | FL_ALIGN_WRAP);
        widget = box;
        break;
      }
      case ControlKind::ComboBox: widget = new DropDownList(x, y, w, kComboHeight); break;
      case ControlKind::Edit: widget = new Fl_Input(x, y, w, h); break;
      case ControlKind::NoControl: break;
    }
    if (!widget) return;
    widget->labelsize(kFontSize);
    if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) choice->textsize(kFontSize);
    // Labels get no callback, which also keeps FollowFocus from treating them as controls.
    if (window.control->kind != ControlKind::GroupBox && window.control->kind != ControlKind::Static)
      widget->callback(ControlCallback, window.handle);
    parent->controls->add(widget);
    // Has to be set before the three calls below, which work on native->widget and would do
    // nothing without it.
    native->widget = widget;
    TextChanged(window);
    ControlChanged(window);
    EnableChanged(window);
    return;
  }
  RECT client = ClientRectOnScreen(window);
  bool isDialog = window.windowClass && window.windowClass->name == "#32770";
  int menuHeight = window.menu ? metrics_.menuBar : 0;
  // The FLTK window holds client area and menu bar, so its height has both; sizes are at least 1.
  int w = std::max<int>(1, client.right - client.left), h = std::max<int>(1, client.bottom - client.top + menuHeight);
  auto* top = new TopWindow(client.left, client.top - menuHeight, w, h, window.handle);
  native->top = top;
  top->callback(CloseCallback);
  // Widgets created between begin and end become children of this window. The group and the client
  // area open themselves in the same way, hence their own end calls right after creation.
  top->begin();
  native->menuBar = new MenuBar(0, 0, w, metrics_.menuBar, window.handle);
  native->menuBar->textsize(kFontSize);
  native->menuBar->box(FL_FLAT_BOX);
  // LayOutWindow shows it once there is a menu.
  native->menuBar->hide();
  if (isDialog) {
    native->controls = new Fl_Group(0, 0, w, h);
    native->controls->box(FL_FLAT_BOX);
    native->controls->end();
  } else {
    native->clientArea = new ClientArea(0, menuHeight, w, h - menuHeight, window.handle);
    native->clientArea->end();
    native->presenter = std::make_unique<Presenter>(display_);
    native->clientArea->presenter = native->presenter.get();
  }
  top->end();
  if (window.style & WS_THICKFRAME) {
    // The client area or the group takes up the change when the user resizes the window.
    top->resizable(native->clientArea ? static_cast<Fl_Widget*>(native->clientArea) : native->controls);
    top->size_range(1, 1);
  } else {
    top->size_range(w, h, w, h);  // a fixed frame: the window manager offers no resizing
  }
  TextChanged(window);
  MenuChanged(window);
  IconChanged(window);
}

// Takes the toolkit objects down in an order that keeps pointers valid: the link from the window
// goes first, the widgets next, and the data they point to last.
void FltkBackend::WindowDestroyed(Window& window) {
  Native* native = static_cast<Native*>(window.native);
  if (!native) return;
  // Events caused by the teardown now find no Native and are ignored.
  window.native = nullptr;
  if (native->widget) {
    if (native->widget->parent()) native->widget->parent()->remove(native->widget);
    // Deletion is put off until FLTK is back in its loop, since the call may come from the
    // widget's own callback.
    Fl::delete_widget(native->widget);
  }
  if (native->top) {
    native->top->hide();
    native->clientArea = nullptr;
    Fl::delete_widget(native->top);
    // Runs the deferred deletion now: the client area and menu bar must be gone before "delete
    // native" frees the presenter and the menu arrays they point to.
    Fl::check();
  }
  delete native;
}

// Brings the FLTK window in line with the window's placement, visibility and state. It runs for
// hiding, minimising, the first show and plain moves, and sets programChange throughout so that
// its own effects are not reported back.
void FltkBackend::GeometryChanged(Window& window) {
  Native* native = static_cast<Native*>(window.native);
  if (!native) return;
  if (native->widget) {
    RECT r = window.rect;
    // A combo box keeps its fixed closed height.
    int h = dynamic_cast<Fl_Choice*>(native->widget) ? kComboHeight : r.bottom - r.top;
    native->widget->resize(r.left, r.top, r.right - r.left, h);
    if (window.visible)
      native->widget->show();
    else
      native->widget->hide();
    return;
  }
  TopWindow* top = native->top;
  if (!top) return;
  if (!window.visible) {
    // Without the flag, the unmapping would look like the user minimising the window.
    top->programChange = true;
    if (top->shown()) top->hide();
    top->programChange = false;
    native->mapped = false;
    return;
  }
  // SetFullscreen owns the placement now; it stays as it is until fullscreen ends.
  if (native->fullscreen) return;
  if (window.minimized) {
    top->programChange = true;
    if (top->shown()) top->iconize();
    top->programChange = false;
    return;
  }
  // A window the program maximises shows its normal placement until the window manager has
  // maximised it: the manager keeps that placement to restore the window to.
  bool toMaximize = window.maximized && (!top->shown() || !desktop::WindowIsMaximized(display_, fl_xid(top)));
  RECT client = toMaximize ? NormalClientRect(window) : ClientRectOnScreen(window);
  // Up and taller by the menu bar, as in WindowCreated.
  int menuHeight = window.menu ? kMenuBarHeight : 0;
  int x = client.left, y = client.top - menuHeight;
  int w = std::max<int>(1, client.right - client.left), h = std::max<int>(1, client.bottom - client.top + menuHeight);
  top->programChange = true;
  native->programChangeAt = std::chrono::steady_clock::now();
  // The limits of a fixed frame are moved to the new size first; the old ones would forbid it.
  if (!(window.style & WS_THICKFRAME)) top->size_range(w, h, w, h);
  // Spares the server and the layout a resize that changes nothing.
  if (top->x() != x || top->y() != y || top->w() != w || top->h() != h) top->resize(x, y, w, h);
  DesktopHost::LayOut(*native, window);
  if (window.style & WS_THICKFRAME) {
    MINMAXINFO info = QueryMinMax(window);
    RECT insets = window.clientInsets;
    // The program gives minimum sizes for the outer window and FLTK wants them without the frame,
    // but with the menu bar that the insets include. A minimum of 200x150 with insets 4, 53, 4, 4
    // and a 25-pixel bar gives 192x118.
    int minW = std::max<int>(1, info.ptMinTrackSize.x - insets.left - insets.right);
    int minH = std::max<int>(1, info.ptMinTrackSize.y - insets.top - insets.bottom + menuHeight);
    top->size_range(minW, minH);
  }
  // FLTK writes its own functions with every size range and resize.
  if (window.dialog && top->shown()) desktop::LimitToMoveAndClose(display_, fl_xid(top));
  if (!top->shown() || !native->mapped) {
    // FLTK reads the modal mark when it creates the X window, so it has to come before show.
    if (window.dialog && window.dialog->modal) top->set_modal();
    ::Window owner = 0;
    if (Window* ownerWindow = LookupWindow(window.owner))
      if (Native* ownerNative = static_cast<Native*>(ownerWindow->native))
        if (ownerNative->top && ownerNative->top->shown()) owner = fl_xid(ownerNative->top);
    {
      // The window manager takes the window on with the program's class and, for a dialog or
      // a message box, its owner and the dialog's type and functions.
      desktop::ServerGrab grab(display_);
      top->show();
      desktop::SetProgramClass(display_, fl_xid(top), program_invocation_short_name);
      desktop::JoinGroup(display_, fl_xid(top), groupLeader_);
      if (window.dialog) desktop::MarkAsDialog(display_, fl_xid(top), owner);
      // Focus changes are what SystemEvent turns into activation.
      desktop::AddEventMask(display_, fl_xid(top), PropertyChangeMask | FocusChangeMask);
    }
    // Showing is synchronous on the platform: what the program draws right after it (the loading
    // text) must reach the screen, so wait until the window manager has mapped the window.
    for (int i = 0; i < 50; ++i) {
      // Up to 50 waits of at most 10 ms, about half a second; after that the code goes on even if
      // the window is not visible yet.
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, fl_xid(top), &attributes) && attributes.map_state == IsViewable) break;
      Fl::wait(0.01);
    }
    native->mapped = true;
    // Taken again after the wait, so that the half second for the window manager's own adjustments
    // starts at the mapping.
    native->programChangeAt = std::chrono::steady_clock::now();
    // ApplyCursor skips windows that are not shown, so a new one gets its cursor here.
    ApplyCursor();
  } else if (top->shown()) {
    // Back from the minimised state.
    if (desktop::WindowIsHidden(display_, fl_xid(top))) top->show();
  }
  bool wantMaximized = window.maximized;
  // Asked for last, when the window is on the screen at its normal placement, and only if the
  // state differs.
  if (top->shown() && wantMaximized != desktop::WindowIsMaximized(display_, fl_xid(top))) {
    // Starts the second in which AwaitingMaximize is true and resize ignores placements on the
    // way.
    if (wantMaximized) native->maximizeRequestedAt = std::chrono::steady_clock::now();
    desktop::RequestMaximized(display_, fl_xid(top), wantMaximized);
  }
  top->programChange = false;
  // Sends the drawing and requests out now instead of at the next Pump.
  Fl::flush();
}

void FltkBackend::TextChanged(Window& window) {
  Native* native = static_cast<Native*>(window.native);
  if (!native) return;
  native->label = window.text;
  if (native->top) native->top->copy_label(window.text.c_str());
  // A combo box is left out: FLTK would draw the text as a label beside it.
  if (native->widget && !(window.control && window.control->kind == ControlKind::ComboBox)) {
    // The cast to Label below rests on WindowCreated making a Label for exactly these two kinds.
    ControlKind kind = window.control ? window.control->kind : ControlKind::NoControl;
    // A label's '&' underlines its mnemonic ("&&" is one '&'), unless the text has no prefix.
    if (kind == ControlKind::Static || kind == ControlKind::GroupBox)
      static_cast<Label*>(native->widget)->Prefix(kind == ControlKind::GroupBox || !(window.style & SS_NOPREFIX));
    native->widget->copy_label(window.text.c_str());
    native->widget->redraw();
    // A label without a box does not clear its background, so the old text stays until the parent
    // is redrawn.
    if (native->widget->parent()) native->widget->parent()->redraw();
  }
}

// Rebuilds the whole menu array. The bar still points to the old array until menu() is called
// below, so FLTK must not get to draw or dispatch in between.
void FltkBackend::MenuChanged(Window& window) {
  Native* native = static_cast<Native*>(window.native);
  if (!native || !native->menuBar) return;
  native->menuItems.clear();
  native->menuTexts.clear();
  if (window.menu) AppendMenuItems(*native, window.menu, 0);
  // Closes the top level; AppendMenuItems closes only the submenus.
  native->menuItems.push_back(Fl_Menu_Item{});
  native->menuTexts.push_back(std::string());
  // Done in a second pass because strings move while the list grows. Only end marks get a null
  // text; an empty text on a command or submenu stays "", or FLTK would take it for the end of the
  // menu.
  for (size_t i = 0; i < native->menuItems.size(); ++i)
    native->menuItems[i].text = native->menuTexts[i].empty() && !native->menuItems[i].callback_ && !(native->menuItems[i].flags & FL_SUBMENU)
                                    ? nullptr
                                    : native->menuTexts[i].c_str();
  native->menuBar->menu(native->menuItems.data());
  // The bar may have appeared or gone, which changes the room for the client area.
  if (native->top) DesktopHost::LayOut(*native, window);
  native->menuBar->redraw();
}

// Copies a control's state into its widget: items and selection of a combo box, the mark of a
// check box or radio button, or the icon of a static control.
void FltkBackend::ControlChanged(Window& window) {
  Native* native = static_cast<Native*>(window.native);
  if (!native || !native->widget || !window.control) return;
  ControlState& state = *window.control;
  if (auto* choice = dynamic_cast<Fl_Choice*>(native->widget)) {
    native->choiceTexts.clear();
    for (auto& item : state.items) {
      std::string text;
      for (char c : item.text) {
        // "R&D" becomes "R&&D", which FLTK shows with a single '&'.
        if (c == '&') text.push_back('&');  // shown as it is: FLTK would underline
        text.push_back(c);
      }
      native->choiceTexts.push_back(text);
    }
    // One extra empty entry ends the list. The array is filled by hand because Fl_Menu_::add would
    // read '/' as a submenu path and merge equal texts.
    native->choiceItems.assign(native->choiceTexts.size() + 1, Fl_Menu_Item{});
    for (size_t i = 0; i < native->choiceTexts.size(); ++i) native->choiceItems[i].text = native->choiceTexts[i].c_str();
    choice->menu(native->choiceItems.data());
    // A selection outside the list, such as -1 for none, leaves the box blank.
    if (state.selection >= 0 && state.selection < static_cast<int>(state.items.size()))
      choice->value(state.selection);
    else
      choice->value(-1);
    choice->redraw();
    return;
  }
  if (state.kind == ControlKind::RadioButton || state.kind == ControlKind::CheckBox) {
    static_cast<Fl_Button*>(native->widget)->value(state.check == BST_CHECKED ? 1 : 0);
  }
  if (state.kind == ControlKind::Static && window.bigIcon) {
    if (const gdi::IconImage* image = gdi::LookupIcon(window.bigIcon)) {
      std::vector<DWORD> argb = gdi::IconPixels(*image);
      native->iconPixels.resize(argb.size() * 4);
      for (size_t i = 0; i < argb.size(); ++i) {
        // From ARGB words to the byte order red, green, blue, alpha: 0x80FF4020 becomes FF 40 20
        // 80.
        native->iconPixels[i * 4] = static_cast<unsigned char>(argb[i] >> 16);
        native->iconPixels[i * 4 + 1] = static_cast<unsigned char>(argb[i] >> 8);
        native->iconPixels[i * 4 + 2] = static_cast<unsigned char>(argb[i]);
        native->iconPixels[i * 4 + 3] = static_cast<unsigned char>(argb[i] >> 24);
      }
      native->icon = std::make_unique<Fl_RGB_Image>(native->iconPixels.data(), image->width, image->height, 4);
      native->widget->image(native->icon.get());
      // The text is removed, or FLTK would draw it together with the picture.
      native->widget->copy_label("");
      native->widget->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    }
  }
  native->widget->redraw();
}

// Greys out a control or the menu bar. The client area and the keyboard need nothing here, as
// their handlers test WS_DISABLED on each event.
void FltkBackend::EnableChanged(Window& window) {
  Native* native = static_cast<Native*>(window.native);
  if (!native) return;
  bool enabled = !(window.style & WS_DISABLED);
  if (native->widget) {
    if (enabled)
      native->widget->activate();
    else
      native->widget->deactivate();
  }
  if (native->menuBar) {
    if (enabled)
      native->menuBar->activate();
    else
      native->menuBar->deactivate();
  }
}

void FltkBackend::IconChanged(Window& window) {
  Native* native = static_cast<Native*>(window.native);
  if (!native || !native->top) return;
  const gdi::IconImage* image = gdi::LookupIcon(window.bigIcon);
  // Without a usable image the icon set earlier stays.
  if (!image) return;
  std::vector<DWORD> argb = gdi::IconPixels(*image);
  native->iconPixels.resize(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    native->iconPixels[i * 4] = static_cast<unsigned char>(argb[i] >> 16);
    native->iconPixels[i * 4 + 1] = static_cast<unsigned char>(argb[i] >> 8);
    native->iconPixels[i * 4 + 2] = static_cast<unsigned char>(argb[i]);
    native->iconPixels[i * 4 + 3] = static_cast<unsigned char>(argb[i] >> 24);
  }
  Fl_RGB_Image icon(native->iconPixels.data(), image->width, image->height, 4);
  native->top->icon(&icon);  // FLTK keeps a copy
}

// Puts what the program drew with GDI on the screen, through the same presenter as Direct3D
// frames, so a later repaint shows whichever came last.
void FltkBackend::ClientPixelsChanged(Window& window) {
  Native* native = static_cast<Native*>(window.native);
  if (!native || !native->clientArea || !native->clientArea->shown() || !native->presenter) return;
  int w = 0, h = 0;
  std::vector<DWORD>& pixels = ClientPixels(window, &w, &h);
  if (w <= 0 || h <= 0) return;
  // Rows follow each other without padding, 4 bytes per pixel, and the picture fills the area.
  native->presenter->Present(fl_xid(native->clientArea), pixels.data(), static_cast<UINT>(w), static_cast<UINT>(h),
                             static_cast<UINT>(w) * 4, native->clientArea->w(), native->clientArea->h(),
                             RECT{0, 0, native->clientArea->w(), native->clientArea->h()});
}

// Compares top-level windows only, so the id of a client area's subwindow finds nothing. Windows
// not shown are skipped, as they have no X id yet.
HWND HandleOfXWindow(::Window xid) {
  for (auto& entry : GetState().windows) {
    Native* native = static_cast<Native*>(entry.second->native);
    if (native && native->top && native->top->shown() && fl_xid(native->top) == xid) return entry.second->handle;
  }
  return nullptr;
}

}  // namespace

// Returns null and writes the cause to reason, which must not be null, if there is no X server to
// talk to; the caller can then choose another backend.
std::unique_ptr<Backend> CreateDesktopBackend(std::string* reason) {
  // Used for the message alone; XOpenDisplay reads the variable itself.
  const char* name = getenv("DISPLAY");
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    *reason = std::string("no display could be opened (DISPLAY=") + (name ? name : "unset") + ")";
    return nullptr;
  }
  auto backend = std::make_unique<FltkBackend>(display);
  backendInstance = backend.get();
  return backend;
}

}  // namespace wm
}  // namespace scanblur
