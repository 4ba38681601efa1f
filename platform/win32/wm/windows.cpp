// Window classes and windows: creation and destruction, styles, rectangles, placement and state.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/win32/kernel.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {

// Holds the window manager's shared state and implements window classes, window lifetime,
// geometry, show states, activation and focus on top of it. The State object maps handles to
// Window records, and the backend is told of changes to draw or mirror them. Placement goes
// through ApplyWindowPos and showing through ApplyShow, which update the record first, then the
// backend, and finally send the notifications. Window procedures run inside most of these steps
// and may destroy the window, so a Window pointer must be looked up again after sending a message.
State& GetState() {
  static State* state = new State;  // never destroyed: window procedures may run during exit
  return *state;
}

// Makes sure the backend exists before it is used, so callers need no start-up order of their own.
Backend& GetBackend() {
  EnsureBackend();
  return *GetState().backend;
}

// Handles grow by 4 each time. ChildrenOf depends on this growth to list windows in creation
// order.
ULONG_PTR NewHandle() {
  State& s = GetState();
  s.nextHandle += 4;
  return s.nextHandle;
}

// Returns null for a null or unknown handle, which is how the code here detects that a window is
// gone. A window being destroyed is still found until its record is erased.
Window* LookupWindow(HWND handle) {
  if (!handle) return nullptr;
  State& s = GetState();
  auto it = s.windows.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == s.windows.end() ? nullptr : it->second.get();
}

Menu* LookupMenu(HMENU menu) {
  if (!menu) return nullptr;
  State& s = GetState();
  auto it = s.menus.find(reinterpret_cast<ULONG_PTR>(menu));
  return it == s.menus.end() ? nullptr : it->second.get();
}

static std::string Upper(const char* text) {
  std::string result;
  // The cast to unsigned char matters: toupper is undefined for the negative values that plain
  // char can give for bytes above 0x7F.
  for (const char* p = text; *p; ++p) result.push_back(static_cast<char>(toupper(static_cast<unsigned char>(*p))));
  return result;
}

int StringCompareNoCase(const std::string& a, const std::string& b) { return Upper(a.c_str()).compare(Upper(b.c_str())); }

// Accepts a name, matched without regard to case, or an atom in place of the pointer. System
// classes are registered first, so they can be found before the program registers anything.
WindowClass* FindClass(const char* name) {
  RegisterSystemClasses();
  State& s = GetState();
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    // The table is keyed by name, so an atom needs a walk through the entries.
    for (auto& entry : s.classes)
      if (entry.second->atom == atom) return entry.second.get();
    return nullptr;
  }
  auto it = s.classes.find(Upper(name));
  return it == s.classes.end() ? nullptr : it->second.get();
}

// Follows parent links only. Owners do not count, and a window is not its own descendant.
bool IsDescendant(HWND ancestor, HWND handle) {
  Window* window = LookupWindow(handle);
  while (window && window->parent) {
    if (window->parent == ancestor) return true;
    window = LookupWindow(window->parent);
  }
  return false;
}

// Returns a copy of the handles, so callers can create or destroy windows while going through it.
// Windows already being destroyed are left out, which keeps them out of tab order and searches
// too.
std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> result;
  for (auto& entry : GetState().windows)
    if (entry.second->parent == parent && !entry.second->destroying) result.push_back(entry.second->handle);
  return result;  // creation order: handles grow
}

// ---------------------------------------------------------------------------------------------
// Geometry

static bool IsChild(const Window& window) { return (window.style & WS_CHILD) != 0; }

// Gives the thickness of the frame on each side. Children use fixed pixel widths; top-level
// windows take theirs from the backend's metrics.
RECT FrameInsets(DWORD style, DWORD exStyle, bool hasMenu) {
  RECT insets{0, 0, 0, 0};
  if (style & WS_CHILD) {
    // The two child borders add up: WS_BORDER alone gives 1 pixel, WS_EX_CLIENTEDGE alone 2, and
    // both together 3.
    if (style & WS_BORDER) insets = RECT{1, 1, 1, 1};
    if (exStyle & WS_EX_CLIENTEDGE) {
      insets.left += 2;
      insets.top += 2;
      insets.right += 2;
      insets.bottom += 2;
    }
    return insets;
  }
  FrameMetrics metrics = GetBackend().Metrics();
  // WS_CAPTION is made of WS_BORDER and WS_DLGFRAME, so the whole mask must match; testing for any
  // bit would take a plain border for a title bar.
  bool caption = (style & WS_CAPTION) == WS_CAPTION;
  if (caption && (style & WS_THICKFRAME)) {
    insets = metrics.sizingFrame;
  } else if (caption) {
    insets = metrics.fixedFrame;
  } else if (style & WS_THICKFRAME) {
    // Without a caption the side width is used for the top as well, since the frame's top inset
    // has the title bar in it.
    int border = metrics.sizingFrame.left;
    insets = RECT{border, border, border, border};
  } else if ((style & (WS_BORDER | WS_DLGFRAME)) || (exStyle & WS_EX_DLGMODALFRAME)) {
    int border = (style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME) ? metrics.fixedFrame.left : metrics.thinBorder;
    insets = RECT{border, border, border, border};
  }
  // Children returned earlier, so a menu bar adds height only to top-level windows.
  if (hasMenu) insets.top += metrics.menuBar;
  return insets;
}

// Derives clientInsets from the rect, styles, menu and minimised flag. ApplyWindowPos and
// ApplyShow run it after changing these and before the backend hears of the change.
void RecomputeClient(Window& window) {
  if (window.minimized) {
    // Insets as large as the window itself leave a minimised window with an empty client area.
    window.clientInsets = RECT{0, 0, window.rect.right - window.rect.left, window.rect.bottom - window.rect.top};
    return;
  }
  window.clientInsets = FrameInsets(window.style, window.exStyle, !IsChild(window) && window.menu);
  // The client area never has a negative size.
  LONG width = window.rect.right - window.rect.left, height = window.rect.bottom - window.rect.top;
  // In a window too narrow for its frame the right inset gives way first: width 10 with insets 8
  // and 8 leaves a right inset of 2 and a client width of 0.
  if (window.clientInsets.left + window.clientInsets.right > width)
    window.clientInsets.right = std::max<LONG>(0, width - window.clientInsets.left);
  if (window.clientInsets.top + window.clientInsets.bottom > height)
    window.clientInsets.bottom = std::max<LONG>(0, height - window.clientInsets.top);
}

// A child's rect is relative to its parent's client area, so this climbs the parent chain through
// ClientRectOnScreen. Top-level rects are already in screen coordinates and get a zero origin.
static POINT ParentClientOrigin(const Window& window) {
  POINT origin{0, 0};
  if (!IsChild(window)) return origin;
  Window* parent = LookupWindow(window.parent);
  if (!parent) return origin;
  RECT client = ClientRectOnScreen(*parent);
  origin.x = client.left;
  origin.y = client.top;
  return origin;
}

// Adds the parent's client origin. With a parent client corner at (108, 131), a child at (10, 10)
// starts at (118, 141) on the screen.
RECT WindowRectOnScreen(const Window& window) {
  RECT r = window.rect;
  POINT origin = ParentClientOrigin(window);
  r.left += origin.x;
  r.right += origin.x;
  r.top += origin.y;
  r.bottom += origin.y;
  return r;
}

RECT ClientRectOnScreen(const Window& window) {
  RECT r = WindowRectOnScreen(window);
  r.left += window.clientInsets.left;
  r.top += window.clientInsets.top;
  r.right -= window.clientInsets.right;
  r.bottom -= window.clientInsets.bottom;
  // Insets larger than the window would cross the edges over; the rectangle is then collapsed to
  // zero size at its left or top.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Fills in default size limits and lets a top-level window change them through WM_GETMINMAXINFO.
// The handler may destroy the window, so callers look the handle up again before using it.
MINMAXINFO QueryMinMax(Window& window) {
  MINMAXINFO info{};
  RECT screen = GetBackend().WorkArea();
  // The caption bits are removed so that the insets describe the bare border without the title
  // bar.
  RECT insets = FrameInsets(window.style & ~WS_CAPTION & ~static_cast<DWORD>(WS_BORDER), window.exStyle, false);
  LONG border = std::max(insets.left, window.clientInsets.left);
  // A maximised window hangs over the work area by its border on each side, which puts the frame
  // out of sight: a work area 1920 wide with a border of 8 gives a width of 1936 at x = -8.
  info.ptMaxSize.x = (screen.right - screen.left) + 2 * border;
  info.ptMaxSize.y = (screen.bottom - screen.top) + 2 * border;
  info.ptMaxPosition.x = screen.left - border;
  info.ptMaxPosition.y = screen.top - border;
  FrameMetrics metrics = GetBackend().Metrics();
  info.ptMinTrackSize.x = 112 + insets.left + insets.right;
  info.ptMinTrackSize.y = metrics.caption + 2 * border;
  RECT full = GetBackend().ScreenRect();
  info.ptMaxTrackSize.x = (full.right - full.left) + 2 * 12;
  info.ptMaxTrackSize.y = (full.bottom - full.top) + 2 * 12;
  if (IsChild(window)) return info;
  HWND handle = window.handle;
  SendMessageA(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

// ---------------------------------------------------------------------------------------------
// Classes

static ATOM AddClass(const WNDCLASSEXA& wc, bool system) {
  // The common path for program and system classes. Returns 0 with the last error set when the
  // class is refused.
  State& s = GetState();
  if (!wc.lpszClassName || !wc.lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (IS_INTRESOURCE(wc.lpszClassName) || !wc.lpszClassName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key = Upper(wc.lpszClassName);
  // Names share one table whatever the instance, so a second registration fails even if it comes
  // from another module or differs only in case.
  if (s.classes.count(key)) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  auto cls = std::make_unique<WindowClass>();
  cls->name = wc.lpszClassName;
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  // Negative sizes become 0, and the extra window bytes are capped because each window allocates
  // that many.
  cls->classExtra = std::max(0, wc.cbClsExtra);
  cls->windowExtra = std::max(0, std::min(wc.cbWndExtra, 4096));
  cls->instance = wc.hInstance;
  cls->icon = wc.hIcon;
  cls->smallIcon = wc.hIconSm;
  cls->cursor = wc.hCursor;
  cls->background = wc.hbrBackground;
  if (wc.lpszMenuName) {
    // A menu can be named by number or by string; the number is kept in menuId, and zero there
    // means menuName applies.
    if (IS_INTRESOURCE(wc.lpszMenuName))
      cls->menuId = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wc.lpszMenuName));
    else
      cls->menuName = wc.lpszMenuName;
  }
  cls->system = system;
  cls->atom = s.nextAtom++;
  ATOM atom = cls->atom;
  s.classes[key] = std::move(cls);
  return atom;
}

// Goes straight to AddClass with the system flag, which later makes UnregisterClassA refuse to
// remove the class.
ATOM RegisterSystemClass(const char* name, WNDPROC proc, HCURSOR cursor, HBRUSH background, int extra) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.cbWndExtra = extra;
  return AddClass(wc, true);
}

}  // namespace wm
}  // namespace scanblur

using namespace scanblur::wm;

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (!windowClass) return 0;
  // The system classes take their names first, so a program cannot register its own class under
  // one of them.
  RegisterSystemClasses();
  return AddClass(*windowClass, false);
}

// Widens the older structure. The small icon stays null, and CreateWindowExA then uses the large
// one in its place.
ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (!windowClass) return 0;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = windowClass->style;
  wc.lpfnWndProc = windowClass->lpfnWndProc;
  wc.cbClsExtra = windowClass->cbClsExtra;
  wc.cbWndExtra = windowClass->cbWndExtra;
  wc.hInstance = windowClass->hInstance;
  wc.hIcon = windowClass->hIcon;
  wc.hCursor = windowClass->hCursor;
  wc.hbrBackground = windowClass->hbrBackground;
  wc.lpszMenuName = windowClass->lpszMenuName;
  wc.lpszClassName = windowClass->lpszClassName;
  return RegisterClassExA(&wc);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  WindowClass* cls = FindClass(className);
  if (!cls || cls->system) return FALSE;
  State& s = GetState();
  // Windows hold a plain pointer to their class, so removing a class still in use would leave them
  // with a dangling one.
  for (auto& entry : s.windows)
    if (entry.second->windowClass == cls) {
      SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
      return FALSE;
    }
  for (auto it = s.classes.begin(); it != s.classes.end(); ++it)
    if (it->second.get() == cls) {
      s.classes.erase(it);
      return TRUE;
    }
  return FALSE;
}

// The name pointers handed out point into the class record and are good only as long as the class
// stays registered.
BOOL GetClassInfoA(HINSTANCE, LPCSTR className, LPWNDCLASSA out) {
  WindowClass* cls = FindClass(className);
  if (!cls || !out) return FALSE;
  out->style = cls->style;
  out->lpfnWndProc = cls->proc;
  out->cbClsExtra = cls->classExtra;
  out->cbWndExtra = cls->windowExtra;
  out->hInstance = cls->instance;
  out->hIcon = cls->icon;
  out->hCursor = cls->cursor;
  out->hbrBackground = cls->background;
  out->lpszMenuName = cls->menuId ? MAKEINTRESOURCEA(cls->menuId) : (cls->menuName.empty() ? nullptr : cls->menuName.c_str());
  out->lpszClassName = cls->name.c_str();
  return TRUE;
}

ULONG_PTR GetClassLongPtrA(HWND handle, int index) {
  Window* window = LookupWindow(handle);
  if (!window || !window->windowClass) return 0;
  WindowClass* cls = window->windowClass;
  switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(cls->cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(cls->icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(cls->smallIcon);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(cls->background);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(cls->proc);
    // Gives the numeric menu id, which is 0 when the class names its menu by string.
    case GCLP_MENUNAME: return cls->menuId;
    case GCL_STYLE: return cls->style;
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(cls->windowExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(cls->classExtra);
    default: return 0;
  }
}

// Returns the previous value, or 0 for an unknown window or an index that cannot be set.
ULONG_PTR SetClassLongPtrA(HWND handle, int index, LONG_PTR value) {
  Window* window = LookupWindow(handle);
  if (!window || !window->windowClass) return 0;
  WindowClass* cls = window->windowClass;
  ULONG_PTR old = GetClassLongPtrA(handle, index);
  switch (index) {
    case GCLP_HCURSOR: cls->cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HICON: cls->icon = reinterpret_cast<HICON>(value); break;
    case GCLP_HICONSM: cls->smallIcon = reinterpret_cast<HICON>(value); break;
    case GCLP_HBRBACKGROUND: cls->background = reinterpret_cast<HBRUSH>(value); break;
    // Windows copy the procedure when they are created, so this affects later windows and leaves
    // existing ones alone.
    case GCLP_WNDPROC: cls->proc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: cls->style = static_cast<UINT>(value); break;
    default: return 0;
  }
  // The icon is shared through the class, so the backend is told about each window that belongs to
  // it.
  if (index == GCLP_HICON)
    for (auto& entry : GetState().windows)
      if (entry.second->windowClass == cls) GetBackend().IconChanged(*entry.second);
  return old;
}

// Handles are 64-bit on this platform; the 32-bit forms carry them truncated, as the platform's
// own 64-bit build does.
DWORD GetClassLongA(HWND handle, int index) { return static_cast<DWORD>(GetClassLongPtrA(handle, index)); }
DWORD SetClassLongA(HWND handle, int index, LONG value) { return static_cast<DWORD>(SetClassLongPtrA(handle, index, value)); }

// ---------------------------------------------------------------------------------------------
// Creation and destruction

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Creation runs in a fixed order: check the arguments, fill in the record, register the handle,
  // WM_NCCREATE, tell the backend, WM_CREATE, WM_SIZE, WM_MOVE, and finally the initial show
  // state. If a handler destroys the window at any step, the call returns null.
  EnsureBackend();
  WindowClass* cls = FindClass(className);
  if (!cls) {
    SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
    return nullptr;
  }
  State& s = GetState();
  Window* parentWindow = nullptr;
  // A message-only window is treated as an ordinary top-level window with no owner; it stays
  // unseen as long as it is not shown.
  if (parent == HWND_MESSAGE) parent = nullptr;
  if (parent) {
    parentWindow = LookupWindow(parent);
    if (!parentWindow) {
      SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
      return nullptr;
    }
  }
  if ((style & WS_CHILD) && !parentWindow) {
    SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
    return nullptr;
  }

  auto owned = std::make_unique<Window>();
  Window* window = owned.get();
  window->handle = reinterpret_cast<HWND>(NewHandle());
  window->windowClass = cls;
  window->proc = cls->proc;
  // The state bits are left out of the record for now and applied through ApplyShow at the end, so
  // that the matching flags, messages and backend calls go with them.
  window->style = style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  window->exStyle = exStyle;
  window->instance = instance;
  window->extra.assign(static_cast<size_t>(cls->windowExtra), 0);
  window->bigIcon = cls->icon;
  window->smallIcon = cls->smallIcon ? cls->smallIcon : cls->icon;
  // The same two arguments have two meanings: a child gets a parent and a control id, a top-level
  // window an owner and a menu.
  if (style & WS_CHILD) {
    window->parent = parent;
    window->id = reinterpret_cast<UINT_PTR>(menu);
  } else {
    window->owner = parent;
    window->menu = menu;
    // The class menu is loaded only when the caller gives none.
    if (!menu && (cls->menuId || !cls->menuName.empty()))
      window->menu = LoadMenuA(instance, cls->menuId ? MAKEINTRESOURCEA(cls->menuId) : cls->menuName.c_str());
    // The link back to the window is what lets DestroyWindow detach the menu later.
    if (Menu* m = LookupMenu(window->menu)) m->attachedTo = window->handle;
  }

  // Default placement: cascading positions and a size of two thirds of the work area.
  if (!(style & WS_CHILD)) {
    RECT work = GetBackend().WorkArea();
    // A default x sets y as well. Each such window moves 26 pixels further, and after eight the
    // offsets start again: the third gets a step of 52 and the ninth 0.
    if (x == CW_USEDEFAULT) {
      int step = 26 * (s.cascade++ % 8);
      x = work.left + 64 + step;
      y = work.top + 48 + step;
    }
    // A default width decides the height too, so a height given with it is not used.
    if (width == CW_USEDEFAULT) {
      width = (work.right - work.left) * 2 / 3;
      height = (work.bottom - work.top) * 2 / 3;
    }
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  }
  window->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  RecomputeClient(*window);
  HWND handle = window->handle;
  // The record must be in the table before the first message, because procedures look their handle
  // up. The table now owns it, and the plain window pointer stays usable until the window is
  // destroyed.
  s.windows[reinterpret_cast<ULONG_PTR>(handle)] = std::move(owned);
  // Control data is set up before WM_NCCREATE, so the control's procedure finds it from its first
  // message on.
  if (IsControlClass(cls)) SetupControl(*window);

  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  // Handlers see the style as requested, with the visible, minimise and maximise bits that the
  // record does not have yet.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  if (!(style & WS_CHILD)) {
    // Size the window within its tracking limits, as the platform does before WM_NCCREATE.
    MINMAXINFO info = QueryMinMax(*window);
    // The size query sent a message, so the window may be gone already.
    if (!LookupWindow(handle)) return nullptr;
    LONG w = window->rect.right - window->rect.left, h = window->rect.bottom - window->rect.top;
    w = std::min(w, info.ptMaxTrackSize.x);
    h = std::min(h, info.ptMaxTrackSize.y);
    window->rect.right = window->rect.left + w;
    window->rect.bottom = window->rect.top + h;
    // The creation data follows the limited size, so WM_NCCREATE and WM_CREATE see what the window
    // really has.
    cs.cx = w;
    cs.cy = h;
  }
  // A zero answer vetoes the window. It is then destroyed here, unless the handler has already
  // done so.
  if (!SendMessageA(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (LookupWindow(handle)) DestroyWindow(handle);
    return nullptr;
  }
  window = LookupWindow(handle);
  if (!window) return nullptr;
  RecomputeClient(*window);
  // The backend learns of the window only after WM_NCCREATE accepted it, and before WM_CREATE,
  // whose handler may already create children or draw.
  GetBackend().WindowCreated(*window);
  // Here -1 is the veto, unlike WM_NCCREATE where 0 is.
  if (SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    if (LookupWindow(handle)) DestroyWindow(handle);
    return nullptr;
  }
  window = LookupWindow(handle);
  if (!window) return nullptr;
  RECT client = ClientRectOnScreen(*window);
  SendMessageA(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  window = LookupWindow(handle);
  if (!window) return nullptr;
  {
    RECT c = window->clientInsets;
    // The client corner is given in the parent's client coordinates for a child and in screen
    // coordinates for a top-level window, the same terms as rect.
    POINT origin{window->rect.left + c.left, window->rect.top + c.top};
    SendMessageA(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  }
  if (!LookupWindow(handle)) return nullptr;
  // When several state bits are set, maximised wins over minimised, and either one shows the
  // window without WS_VISIBLE.
  if (style & WS_MAXIMIZE)
    ApplyShow(handle, SW_SHOWMAXIMIZED, false);
  else if (style & WS_MINIMIZE)
    ApplyShow(handle, SW_SHOWMINIMIZED, false);
  else if (style & WS_VISIBLE)
    ApplyShow(handle, SW_SHOW, false);
  return LookupWindow(handle) ? handle : nullptr;
}

// Takes a window apart from the top down: hide, WM_DESTROY, children, owned windows, WM_NCDESTROY,
// then the references in the shared state, the backend and the record itself.
BOOL DestroyWindow(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window) {
    SetLastError(1400);
    return FALSE;
  }
  // A handler that destroys its window again during WM_DESTROY ends up here, and the outer call
  // finishes the work.
  if (window->destroying) return TRUE;
  State& s = GetState();
  // A dialog's modal loop ends when its window goes.
  if (window->dialog) {
    // RunModal leaves its loop when it sees this flag. A result still at zero becomes IDCANCEL, so
    // a dialog destroyed without EndDialog counts as cancelled.
    window->dialog->ended = true;
    if (!window->dialog->result) window->dialog->result = IDCANCEL;
  }
  // Hiding first sends the usual hide messages and passes the activation to the owner while the
  // window is still whole.
  if (window->visible && !(window->style & WS_CHILD)) {
    ApplyShow(handle, SW_HIDE, false);
    window = LookupWindow(handle);
    if (!window) return TRUE;
  }
  // From here on ChildrenOf and IsWindow leave the window out, while LookupWindow still finds it
  // so that its procedure can run.
  window->destroying = true;
  SendMessageA(handle, WM_DESTROY, 0, 0);
  // Children and owned windows go first (after the parent's WM_DESTROY, as on the platform).
  for (HWND child : ChildrenOf(handle)) DestroyWindow(child);
  // Handles are collected first, since each DestroyWindow erases entries from the table this loop
  // is walking.
  std::vector<HWND> ownedWindows;
  for (auto& entry : s.windows)
    if (entry.second->owner == handle && !entry.second->destroying) ownedWindows.push_back(entry.second->handle);
  for (HWND ownedWindow : ownedWindows) DestroyWindow(ownedWindow);
  SendMessageA(handle, WM_NCDESTROY, 0, 0);
  window = LookupWindow(handle);
  if (!window) return TRUE;
  // Timers and posted messages for this handle are dropped, so nothing is delivered to it after
  // the record is gone.
  for (auto it = s.timers.begin(); it != s.timers.end();)
    it = it->window == handle ? s.timers.erase(it) : it + 1;
  if (Menu* menu = LookupMenu(window->menu))
    if (menu->attachedTo == handle) menu->attachedTo = nullptr;
  {
    // The queue of posted messages is guarded by the state's mutex and must be locked while
    // entries are erased.
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    for (auto it = s.posted.begin(); it != s.posted.end();) it = it->hwnd == handle ? s.posted.erase(it) : it + 1;
  }
  if (s.focus == handle) s.focus = nullptr;
  if (s.capture == handle) s.capture = nullptr;
  bool wasActive = s.active == handle;
  if (wasActive) s.active = nullptr;
  // The backend is told while the record still exists, because it is handed a reference to it.
  GetBackend().WindowDestroyed(*window);
  // Copied out now, because erasing the entry frees the window.
  HWND owner = window->owner;
  s.windows.erase(reinterpret_cast<ULONG_PTR>(handle));
  // Covers a window that was still active at this point; the hiding above normally has passed the
  // activation on already.
  if (wasActive && owner && LookupWindow(owner)) SetActive(owner);
  return TRUE;
}

// Differs from LookupWindow: a window in the middle of its destruction no longer counts as one.
BOOL IsWindow(HWND handle) {
  Window* window = LookupWindow(handle);
  return window && !window->destroying;
}

// A child counts as visible only if its ancestors up to the top-level window are visible too. The
// walk ends there, so a hidden owner does not matter.
BOOL IsWindowVisible(HWND handle) {
  Window* window = LookupWindow(handle);
  while (window) {
    if (!window->visible) return FALSE;
    if (!(window->style & WS_CHILD)) return TRUE;
    window = LookupWindow(window->parent);
  }
  return FALSE;
}

BOOL IsIconic(HWND handle) {
  Window* window = LookupWindow(handle);
  return window && window->minimized;
}

BOOL IsZoomed(HWND handle) {
  Window* window = LookupWindow(handle);
  return window && window->maximized;
}

// Covers children at any depth. The overload above that takes a Window reference answers a
// different question, whether the style has WS_CHILD.
BOOL IsChild(HWND parent, HWND handle) { return IsDescendant(parent, handle); }

// For a top-level window this gives the owner, so a dialog's "parent" is the window it was opened
// from.
HWND GetParent(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window) return nullptr;
  return (window->style & WS_CHILD) ? window->parent : window->owner;
}

// The desktop is a pseudo-window: handle 0x10010 is never handed to a real window.
#define DESKTOP_HANDLE reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10))

// GetWindowRect and GetClientRect recognise this handle and answer with the backend's screen
// rectangle.
HWND GetDesktopWindow() { return DESKTOP_HANDLE; }

// Null arguments match anything, but an unknown class name finds nothing. The title must match
// exactly, case included, and the oldest matching top-level window is returned.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  WindowClass* cls = className ? FindClass(className) : nullptr;
  if (className && !cls) return nullptr;
  for (auto& entry : GetState().windows) {
    Window& w = *entry.second;
    if (w.style & WS_CHILD || w.destroying) continue;
    if (cls && w.windowClass != cls) continue;
    if (windowName && w.text != windowName) continue;
    return w.handle;
  }
  return nullptr;
}

HWND GetWindow(HWND handle, UINT command) {
  Window* window = LookupWindow(handle);
  if (!window) return nullptr;
  if (command == GW_OWNER) return window->owner;
  if (command == GW_CHILD) {
    auto children = ChildrenOf(handle);
    return children.empty() ? nullptr : children.front();
  }
  // A top-level window has no parent, so its siblings are the other top-level windows. The order
  // is that of creation.
  std::vector<HWND> siblings = ChildrenOf(window->parent);
  if (!(window->style & WS_CHILD)) {
    siblings.clear();
    for (auto& entry : GetState().windows)
      if (!(entry.second->style & WS_CHILD) && !entry.second->destroying) siblings.push_back(entry.second->handle);
  }
  auto it = std::find(siblings.begin(), siblings.end(), handle);
  switch (command) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    // The ends give null; there is no wrapping here, unlike the tab order in dialogs.
    case GW_HWNDNEXT: return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Rectangles

BOOL GetWindowRect(HWND handle, LPRECT rect) {
  if (!rect) return FALSE;
  if (handle == DESKTOP_HANDLE) {
    *rect = GetBackend().ScreenRect();
    return TRUE;
  }
  Window* window = LookupWindow(handle);
  if (!window) {
    SetLastError(1400);
    return FALSE;
  }
  *rect = WindowRectOnScreen(*window);
  return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
  if (!rect) return FALSE;
  if (handle == DESKTOP_HANDLE) {
    RECT screen = GetBackend().ScreenRect();
    *rect = RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top};
    return TRUE;
  }
  Window* window = LookupWindow(handle);
  if (!window) {
    SetLastError(1400);
    return FALSE;
  }
  // The client rectangle always starts at (0, 0), so only its size is taken from the screen
  // position.
  RECT client = ClientRectOnScreen(*window);
  *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
  return TRUE;
}

// Works outward from the wanted client rectangle to the window rectangle, so left and top usually
// become negative for a client that starts at zero.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  EnsureBackend();
  // WS_CHILD is removed so that the top-level frame is measured and the menu height can count.
  RECT insets = FrameInsets(style & ~static_cast<DWORD>(WS_CHILD), exStyle, menu != FALSE);
  rect->left -= insets.left;
  rect->top -= insets.top;
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL ClientToScreen(HWND handle, LPPOINT point) {
  Window* window = LookupWindow(handle);
  if (!window || !point) return FALSE;
  RECT client = ClientRectOnScreen(*window);
  point->x += client.left;
  point->y += client.top;
  return TRUE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point) {
  Window* window = LookupWindow(handle);
  if (!window || !point) return FALSE;
  RECT client = ClientRectOnScreen(*window);
  point->x -= client.left;
  point->y -= client.top;
  return TRUE;
}

// Converts through screen coordinates: add the origin of one client area, subtract the other. From
// an origin of (100, 50) to one of (300, 80) the points move by (-200, -30). A null or unknown
// handle stands for the screen.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  if (!points) return 0;
  POINT offset{0, 0};
  if (Window* w = LookupWindow(from)) {
    RECT c = ClientRectOnScreen(*w);
    offset.x += c.left;
    offset.y += c.top;
  }
  if (Window* w = LookupWindow(to)) {
    RECT c = ClientRectOnScreen(*w);
    offset.x -= c.left;
    offset.y -= c.top;
  }
  for (UINT i = 0; i < count; ++i) {
    points[i].x += offset.x;
    points[i].y += offset.y;
  }
  // The shift is returned as well, x in the low word and y in the high word.
  return MAKELONG(static_cast<WORD>(offset.x), static_cast<WORD>(offset.y));
}

// ---------------------------------------------------------------------------------------------
// Placement

namespace scanblur {
namespace wm {

// Internal SWP flags: the client area kept its size / position.
constexpr UINT kNoClientSize = 0x0800;
constexpr UINT kNoClientMove = 0x1000;

// Expects the client rectangle from before the change, in screen coordinates, and adds a flag for
// each of size and position that stayed the same. The position it reports is in the window's own
// terms, relative to the parent for a child.
void NotifyPosChanged(Window& window, const RECT& oldRect, const RECT& oldClient, UINT flags) {
  HWND handle = window.handle;
  RECT client = ClientRectOnScreen(window);
  if (client.right - client.left == oldClient.right - oldClient.left &&
      client.bottom - client.top == oldClient.bottom - oldClient.top)
    flags |= kNoClientSize;
  if (client.left == oldClient.left && client.top == oldClient.top) flags |= kNoClientMove;
  (void)oldRect;
  WINDOWPOS pos{};
  pos.hwnd = handle;
  pos.x = window.rect.left;
  pos.y = window.rect.top;
  pos.cx = window.rect.right - window.rect.left;
  pos.cy = window.rect.bottom - window.rect.top;
  pos.flags = flags;
  SendMessageA(handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

// The central path for moving, sizing, stacking, showing and hiding. With fromNative set the
// change came from the windowing system, so it is not sent back to the backend.
bool ApplyWindowPos(HWND handle, HWND insertAfter, int x, int y, int cx, int cy, UINT flags, bool fromNative) {
  Window* window = LookupWindow(handle);
  if (!window) {
    SetLastError(1400);
    return false;
  }
  WINDOWPOS pos{};
  pos.hwnd = handle;
  pos.hwndInsertAfter = insertAfter;
  // Parts the flags leave out are filled with the present values, so a WM_WINDOWPOSCHANGING
  // handler sees a complete placement.
  pos.x = (flags & SWP_NOMOVE) ? window->rect.left : x;
  pos.y = (flags & SWP_NOMOVE) ? window->rect.top : y;
  pos.cx = (flags & SWP_NOSIZE) ? window->rect.right - window->rect.left : std::max(0, cx);
  pos.cy = (flags & SWP_NOSIZE) ? window->rect.bottom - window->rect.top : std::max(0, cy);
  pos.flags = flags;
  if (!(flags & SWP_NOSENDCHANGING)) {
    SendMessageA(handle, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    window = LookupWindow(handle);
    if (!window) return false;
  }
  // The handler may have edited the placement and its flags; both are taken from pos from here on.
  flags = pos.flags;
  RECT oldRect = window->rect;
  // The client rectangle must be taken before rect changes, since NotifyPosChanged compares the
  // new one with it.
  RECT oldClient = ClientRectOnScreen(*window);
  bool wasVisible = window->visible;

  if (!(flags & SWP_NOZORDER)) {
    // The topmost bit is kept in the extended style, so it can be read back through GWL_EXSTYLE.
    if (insertAfter == HWND_TOPMOST) window->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) window->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
  }
  bool sized = !(flags & SWP_NOSIZE) || !(flags & SWP_NOMOVE);
  if (sized && (window->minimized || window->maximized) && !fromNative) {
    // Moving a minimised or maximised window changes where it is restored to; a maximised window
    // placed explicitly stays maximised only in its flag, as on the platform.
    if (window->minimized) {
      // A minimised window stays where it is; the new place takes effect when it is restored.
      window->restoreRect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
      sized = false;
    }
  }
  if (sized) {
    window->rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
  }
  // Unless one of these flags is given the visibility stays as it was, and the style bit is then
  // brought into line with it.
  if (flags & SWP_SHOWWINDOW) window->visible = true;
  if (flags & SWP_HIDEWINDOW) window->visible = false;
  if (window->visible)
    window->style |= WS_VISIBLE;
  else
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
  // The insets must be right before the backend and the later size comparison use them.
  RecomputeClient(*window);
  if (!fromNative) GetBackend().GeometryChanged(*window);
  bool resized = (window->rect.right - window->rect.left) != (oldRect.right - oldRect.left) ||
                 (window->rect.bottom - window->rect.top) != (oldRect.bottom - oldRect.top) ||
                 (flags & SWP_FRAMECHANGED);
  // Only what changed is drawn again: a placement that keeps the size keeps the picture.
  if (window->visible && (!wasVisible || resized)) {
    // Drawing runs window procedures, so the window may be gone. The placement itself was made,
    // which is why the result is still true.
    ShowAndErase(*window);
    if (!(window = LookupWindow(handle))) return true;
  }
  // Without SWP_NOACTIVATE a visible top-level window is activated, shown anew or not.
  if (!(flags & SWP_NOACTIVATE) && window->visible && !(window->style & WS_CHILD) && !(window->style & WS_DISABLED) &&
      !window->minimized && GetState().active != handle) {
    SetActive(handle);
    window = LookupWindow(handle);
    if (!window) return true;
  }
  // Sent last, so that handlers see the final rectangle, visibility and activation.
  NotifyPosChanged(*window, oldRect, oldClient, flags);
  return true;
}

}  // namespace wm
}  // namespace scanblur

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return ApplyWindowPos(handle, insertAfter, x, y, cx, cy, flags, false) ? TRUE : FALSE;
}

// Moves without changing the stacking order or the activation, unlike a plain SetWindowPos.
BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(handle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

namespace scanblur {
namespace wm {

// Carries out the show commands in steps: announce the change, switch between normal, minimised
// and maximised, set visibility, redraw, settle the activation, then report the new position.
// Returns whether the window was visible before, not whether the call succeeded.
BOOL ApplyShow(HWND handle, int command, bool fromNative, const RECT* maximizedRect) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  BOOL wasVisible = window->visible ? TRUE : FALSE;
  bool topLevel = !(window->style & WS_CHILD);
  RECT oldRect = window->rect;
  RECT oldClient = ClientRectOnScreen(*window);
  bool minimize = false, maximize = false, restore = false, show = true, activate = true;
  switch (command) {
    case SW_HIDE: show = false; activate = false; break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: minimize = true; activate = command == SW_SHOWMINIMIZED; break;
    case SW_SHOWMAXIMIZED: maximize = true; break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    // These commands only show a window that is already normal; the restore step is for one that
    // is minimised or maximised.
    case SW_SHOWDEFAULT: restore = window->minimized || window->maximized; break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: activate = false; break;
    case SW_SHOW: break;
    // An unknown command changes nothing.
    default: return wasVisible;
  }
  // Children can be shown and hidden but have no minimised or maximised state here.
  if (!topLevel) minimize = maximize = restore = false;

  // WM_SHOWWINDOW is sent only when visibility really changes, and before the flag does, so the
  // handler still sees the old state.
  if (show && !window->visible) {
    SendMessageA(handle, WM_SHOWWINDOW, TRUE, 0);
    if (!(window = LookupWindow(handle))) return wasVisible;
  } else if (!show && window->visible) {
    SendMessageA(handle, WM_SHOWWINDOW, FALSE, 0);
    if (!(window = LookupWindow(handle))) return wasVisible;
  }

  bool stateChanged = false;
  if (minimize && !window->minimized) {
    // The restore position is taken only from the normal state; going from maximised to minimised
    // must not overwrite it with the maximised rectangle.
    if (!window->maximized) window->restoreRect = window->rect;
    window->wasMaximizedBeforeMinimize = window->maximized;
    window->minimized = true;
    window->maximized = false;
    window->style = (window->style | WS_MINIMIZE) & ~static_cast<DWORD>(WS_MAXIMIZE);
    // A minimised window is parked far off the screen with a small size. Its real position lives
    // in restoreRect meanwhile.
    window->rect = RECT{-32000, -32000, -32000 + 160, -32000 + 28};
    stateChanged = true;
  } else if (maximize && !window->maximized) {
    if (!window->minimized) window->restoreRect = window->rect;
    window->minimized = false;
    window->maximized = true;
    window->style = (window->style | WS_MAXIMIZE) & ~static_cast<DWORD>(WS_MINIMIZE);
    if (maximizedRect) {
      window->rect = *maximizedRect;  // where the windowing system put it
    } else {
      // The size query sends a message, so the window is looked up before the answer is stored in
      // it.
      MINMAXINFO info = QueryMinMax(*window);
      if (!(window = LookupWindow(handle))) return wasVisible;
      window->rect = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + info.ptMaxSize.x,
                          info.ptMaxPosition.y + info.ptMaxSize.y};
    }
    stateChanged = true;
  } else if (restore) {
    // A window minimised from the maximised state returns to it only with SW_RESTORE;
    // SW_SHOWNORMAL takes it back to its normal size.
    bool backToMaximized = window->minimized && window->wasMaximizedBeforeMinimize && command == SW_RESTORE;
    window->minimized = false;
    window->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
    if (backToMaximized) {
      window->maximized = true;
      window->style |= WS_MAXIMIZE;
      MINMAXINFO info = QueryMinMax(*window);
      if (!(window = LookupWindow(handle))) return wasVisible;
      window->rect = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + info.ptMaxSize.x,
                          info.ptMaxPosition.y + info.ptMaxSize.y};
    } else {
      window->maximized = false;
      window->rect = window->restoreRect;
    }
    stateChanged = true;
  }
  // Compared before the flag is overwritten; the redraw and the notification below depend on it.
  bool visibilityChanged = window->visible != show;
  window->visible = show;
  if (show)
    window->style |= WS_VISIBLE;
  else
    window->style &= ~static_cast<DWORD>(WS_VISIBLE);
  window->shownOnce = window->shownOnce || show;
  RecomputeClient(*window);
  if (!fromNative && (stateChanged || visibilityChanged)) GetBackend().GeometryChanged(*window);
  if (show && (stateChanged || visibilityChanged)) {
    ShowAndErase(*window);
    if (!(window = LookupWindow(handle))) return wasVisible;
  }
  State& s = GetState();
  if (topLevel && show && activate && !window->minimized && s.active != handle) {
    // Commands that show without activating skip this, as do windows that are minimised or already
    // active.
    SetActive(handle);
    if (!(window = LookupWindow(handle))) return wasVisible;
  }
  // Minimising hands the activation on (to the owner, else to nobody), as hiding does.
  if (topLevel && (!show || window->minimized) && s.active == handle) {
    // The active handle is cleared directly, so SetActive sees no previous window when it turns to
    // the owner. A focus inside this window is cleared with it.
    s.active = nullptr;
    if (s.focus == handle || IsDescendant(handle, s.focus)) s.focus = nullptr;
    if (window->owner && LookupWindow(window->owner)) SetActive(window->owner);
    if (!(window = LookupWindow(handle))) return wasVisible;
  }
  if (stateChanged || visibilityChanged) {
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (show ? (visibilityChanged ? SWP_SHOWWINDOW : 0) : SWP_HIDEWINDOW);
    // A change of visibility alone reports that neither position nor size moved: a plain hide
    // carries SWP_HIDEWINDOW with SWP_NOMOVE and SWP_NOSIZE.
    if (!stateChanged) flags |= SWP_NOMOVE | SWP_NOSIZE;
    NotifyPosChanged(*window, oldRect, oldClient, flags);
  }
  return wasVisible;
}

}  // namespace wm
}  // namespace scanblur

BOOL ShowWindow(HWND handle, int command) { return ApplyShow(handle, command, false); }

BOOL UpdateWindow(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  // Paints at once instead of waiting for the message loop, but only if something is due and the
  // window shows.
  if (window->needsPaint && window->visible) SendMessageA(handle, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement) {
  Window* window = LookupWindow(handle);
  if (!window || !placement) return FALSE;
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = 0;
  placement->showCmd = window->minimized ? SW_SHOWMINIMIZED : window->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  // While minimised or maximised, rect is not the normal position, so the saved one is reported.
  placement->rcNormalPosition = (window->minimized || window->maximized) ? window->restoreRect : window->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND handle, const WINDOWPLACEMENT* placement) {
  Window* window = LookupWindow(handle);
  if (!window || !placement) return FALSE;
  const RECT& r = placement->rcNormalPosition;
  // For a minimised or maximised window only the saved position changes. If the show command then
  // restores it, ApplyShow moves it there.
  if (window->minimized || window->maximized)
    window->restoreRect = r;
  else
    SetWindowPos(handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(handle, static_cast<int>(placement->showCmd));
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Window data

LONG_PTR GetWindowLongPtrA(HWND handle, int index) {
  Window* window = LookupWindow(handle);
  if (!window) {
    SetLastError(1400);
    return 0;
  }
  if (index >= 0) {
    // Dialogs keep their message result, procedure and user value in DialogState, so these indexes
    // are answered from there and not from the extra bytes.
    if (window->dialog && index <= DWLP_USER) {
      if (index == DWLP_MSGRESULT) return window->dialog->msgResult;
      if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(window->dialog->proc);
      if (index == DWLP_USER) return window->dialog->user;
    }
    // The whole value must fit: with 8 extra bytes and 8-byte values, index 0 is allowed and index
    // 4 is refused.
    if (static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
      SetLastError(1413);  // ERROR_INVALID_INDEX
      return 0;
    }
    LONG_PTR value;
    // Copied bytewise, because the index need not be aligned for a LONG_PTR.
    memcpy(&value, window->extra.data() + index, sizeof(value));
    return value;
  }
  switch (index) {
    // Going through LONG extends the sign, so a style with the top bit set, such as WS_POPUP,
    // comes back negative as a 32-bit value would.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
    case GWLP_USERDATA: return window->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((window->style & WS_CHILD) ? window->parent : window->owner);
    case GWLP_ID: return static_cast<LONG_PTR>(window->id);
  }
  SetLastError(1413);
  return 0;
}

LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value) {
  Window* window = LookupWindow(handle);
  if (!window) {
    SetLastError(1400);
    return 0;
  }
  // Read before the write, because every successful path returns the previous value.
  LONG_PTR old = GetWindowLongPtrA(handle, index);
  if (index >= 0) {
    if (window->dialog && index <= DWLP_USER) {
      if (index == DWLP_MSGRESULT) window->dialog->msgResult = value;
      if (index == DWLP_DLGPROC) window->dialog->proc = reinterpret_cast<DLGPROC>(value);
      if (index == DWLP_USER) window->dialog->user = value;
      return old;
    }
    if (static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) return 0;
    memcpy(window->extra.data() + index, &value, sizeof(value));
    return old;
  }
  switch (index) {
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      // The old and new styles travel together, and a WM_STYLECHANGING handler may alter the new
      // one; what it leaves there is applied.
      struct {
        DWORD styleOld;
        DWORD styleNew;
      } change{static_cast<DWORD>(old), static_cast<DWORD>(value)};
      SendMessageA(handle, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
      if (!(window = LookupWindow(handle))) return old;
      DWORD newValue = change.styleNew;
      if (index == GWL_STYLE) {
        // Visibility, minimised and maximised state are changed through their own calls.
        const DWORD kept = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE;
        // The three state bits keep their present values, whatever the caller passes.
        window->style = (newValue & ~kept) | (window->style & kept);
        // Asking for WS_VISIBLE sets the flag, but leaving it out does not hide the window.
        if (newValue & WS_VISIBLE) window->visible = true;
        if (window->visible) window->style |= WS_VISIBLE;
      } else {
        window->exStyle = newValue;
      }
      GetBackend().StyleChanged(*window);
      SendMessageA(handle, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
      return old;
    }
    case GWLP_USERDATA: window->userData = value; return old;
    // The returned procedure is what a subclassing program calls for the messages it does not
    // handle.
    case GWLP_WNDPROC: window->proc = reinterpret_cast<WNDPROC>(value); return old;
    case GWLP_HINSTANCE: window->instance = reinterpret_cast<HINSTANCE>(value); return old;
    case GWLP_ID: window->id = static_cast<UINT_PTR>(value); return old;
    case GWLP_HWNDPARENT:
      // Sets the owner of a top-level window. A child's parent is left alone.
      if (!(window->style & WS_CHILD)) window->owner = reinterpret_cast<HWND>(value);
      return old;
  }
  SetLastError(1413);
  return 0;
}

// These forms carry 32 bits, so pointers and procedures belong with the Ptr versions.
LONG GetWindowLongA(HWND handle, int index) { return static_cast<LONG>(GetWindowLongPtrA(handle, index)); }
LONG SetWindowLongA(HWND handle, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrA(handle, index, value));
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  if (!LookupWindow(handle)) return FALSE;
  // The text goes through WM_SETTEXT, so the window's procedure can react to it or refuse it. A
  // null text becomes an empty one.
  return SendMessageA(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND handle, LPSTR text, int maxCount) {
  // On these failures the buffer is left untouched; GetDlgItemTextA clears it beforehand for that
  // reason.
  if (!text || maxCount <= 0 || !LookupWindow(handle)) return 0;
  return static_cast<int>(SendMessageA(handle, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND handle) {
  if (!LookupWindow(handle)) return 0;
  return static_cast<int>(SendMessageA(handle, WM_GETTEXTLENGTH, 0, 0));
}

// Returns whether the window was disabled before. RunModal uses this to lock the owner while a
// dialog is up.
BOOL EnableWindow(HWND handle, BOOL enable) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  BOOL wasDisabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
  bool disable = !enable;
  // No change means no messages and no call to the backend.
  if (disable == (wasDisabled != FALSE)) return wasDisabled;
  if (disable) {
    window->style |= WS_DISABLED;
    State& s = GetState();
    // A disabled window must not keep the keyboard focus, nor may a control inside it, so the
    // focus is dropped with WM_KILLFOCUS.
    if (s.focus == handle || IsDescendant(handle, s.focus)) {
      SendMessageA(s.focus, WM_KILLFOCUS, 0, 0);
      s.focus = nullptr;
    }
  } else {
    window->style &= ~static_cast<DWORD>(WS_DISABLED);
  }
  // WM_KILLFOCUS may have led to the window's destruction.
  if (!(window = LookupWindow(handle))) return wasDisabled;
  GetBackend().EnableChanged(*window);
  SendMessageA(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle) {
  Window* window = LookupWindow(handle);
  // Looks at the window's own flag only; a control in a disabled dialog still counts as enabled.
  return window && !(window->style & WS_DISABLED);
}

// ---------------------------------------------------------------------------------------------
// Activation and focus

namespace scanblur {
namespace wm {

// Moves the activation to a top-level window, or to none with a null handle. The old window is
// told before the change and the new one after it.
void SetActive(HWND handle) {
  State& s = GetState();
  Window* window = LookupWindow(handle);
  // Activation belongs to top-level windows; SetFocus climbs to the top itself before it calls
  // here.
  if (window && (window->style & WS_CHILD)) return;
  HWND previous = s.active;
  if (previous == handle) return;
  if (previous && LookupWindow(previous)) {
    SendMessageA(previous, WM_NCACTIVATE, FALSE, 0);
    SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(handle));
    // Another program takes over: the application is deactivated and loses the keyboard focus.
    if (!handle && LookupWindow(previous)) SendMessageA(previous, WM_ACTIVATEAPP, FALSE, 0);
  }
  // Coming from no active window means the application itself is gaining the activation, so that
  // is announced first.
  if (!previous && handle) SendMessageA(handle, WM_ACTIVATEAPP, TRUE, 0);
  s.active = handle;
  if (!handle) {
    HWND focus = s.focus;
    // Cleared before the message goes out, so a handler that asks for the focus already gets null.
    s.focus = nullptr;
    if (focus && LookupWindow(focus)) SendMessageA(focus, WM_KILLFOCUS, 0, 0);
    return;
  }
  // The messages sent so far may have destroyed the window that was to become active.
  if (!LookupWindow(handle)) return;
  SendMessageA(handle, WM_NCACTIVATE, TRUE, 0);
  // The low word says how the window is activated, the high word whether it is minimised.
  SendMessageA(handle, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(handle) ? 1 : 0), reinterpret_cast<LPARAM>(previous));
  if ((window = LookupWindow(handle))) GetBackend().ActivateRequested(*window);
}

}  // namespace wm
}  // namespace scanblur

// Moves the keyboard focus and activates the top-level window around the control if needed.
// Returns the previous focus, or null if the window is unknown or disabled.
HWND SetFocus(HWND handle) {
  State& s = GetState();
  HWND previous = s.focus;
  if (handle) {
    Window* window = LookupWindow(handle);
    if (!window || (window->style & WS_DISABLED)) return nullptr;
    HWND top = handle;
    // Climbs the parents until a window without WS_CHILD is reached.
    while (Window* w = LookupWindow(top)) {
      if (!(w->style & WS_CHILD)) break;
      top = w->parent;
    }
    if (s.active != top) SetActive(top);
  }
  // Told even when the focus stays: the toolkit's own focus may have moved meanwhile.
  if (Window* window = LookupWindow(handle)) GetBackend().FocusChanged(*window);
  if (previous == handle) return previous;
  // Set before the messages, so GetFocus already gives the new window while the old one handles
  // WM_KILLFOCUS.
  s.focus = handle;
  if (previous && LookupWindow(previous)) SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
  // The WM_KILLFOCUS handler may have destroyed the new window or moved the focus again;
  // WM_SETFOCUS would then be wrong.
  if (handle && LookupWindow(handle) && s.focus == handle)
    SendMessageA(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() { return GetState().focus; }
HWND GetActiveWindow() { return GetState().active; }
// Gives the application's own active window, and so null when none of its windows is active.
HWND GetForegroundWindow() { return GetState().active; }

// A null handle is accepted and clears the activation, while an unknown one is refused with null.
HWND SetActiveWindow(HWND handle) {
  HWND previous = GetState().active;
  if (handle && !LookupWindow(handle)) return nullptr;
  SetActive(handle);
  return previous;
}

BOOL SetForegroundWindow(HWND handle) {
  if (!LookupWindow(handle)) return FALSE;
  SetActive(handle);
  return TRUE;
}

BOOL BringWindowToTop(HWND handle) {
  // SWP_NOACTIVATE is absent, so a visible, enabled top-level window is activated as well.
  return SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND SetCapture(HWND handle) {
  HWND previous = GetState().capture;
  // An unknown handle clears the capture instead of storing a window that does not exist.
  GetState().capture = LookupWindow(handle) ? handle : nullptr;
  return previous;
}

BOOL ReleaseCapture() {
  GetState().capture = nullptr;
  return TRUE;
}

HWND GetCapture() { return GetState().capture; }

// ---------------------------------------------------------------------------------------------
// Monitors and the screen

HMONITOR MonitorFromWindow(HWND, DWORD) { return reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x1)); }

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
  // The screen is presented as a single monitor with the fixed handle 1, the one MonitorFromWindow
  // gives for any window.
  if (!info || monitor != reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x1))) return FALSE;
  info->rcMonitor = GetBackend().ScreenRect();
  info->rcWork = GetBackend().WorkArea();
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID value, UINT) {
  // The work area is the one query answered; other actions return FALSE.
  if (action == SPI_GETWORKAREA && value) {
    *static_cast<RECT*>(value) = GetBackend().WorkArea();
    return TRUE;
  }
  return FALSE;
}

// Answers from the backend's screen, work area and frame metrics, with fixed values for icons,
// scroll bars and the like. An index not listed gives 0.
int GetSystemMetrics(int index) {
  Backend& backend = GetBackend();
  RECT screen = backend.ScreenRect();
  RECT work = backend.WorkArea();
  FrameMetrics m = backend.Metrics();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return screen.right - screen.left;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return screen.bottom - screen.top;
    case SM_XVIRTUALSCREEN: return screen.left;
    case SM_YVIRTUALSCREEN: return screen.top;
    case SM_CXFULLSCREEN: return work.right - work.left;
    case SM_CYFULLSCREEN: return work.bottom - work.top - m.caption;
    // Adds the border on both sides, in line with the default maximised size in QueryMinMax.
    case SM_CXMAXIMIZED: return work.right - work.left + 2 * m.sizingFrame.left;
    case SM_CYMAXIMIZED: return work.bottom - work.top + 2 * m.sizingFrame.left;
    // The same allowance of 24 pixels that QueryMinMax gives as twice 12; the two should change
    // together.
    case SM_CXMAXTRACK: return screen.right - screen.left + 24;
    case SM_CYMAXTRACK: return screen.bottom - screen.top + 24;
    case SM_CYCAPTION: return m.caption;
    case SM_CYMENU: return m.menuBar;
    case SM_CXBORDER:
    case SM_CYBORDER: return m.thinBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return m.fixedFrame.left;
    case SM_CXFRAME:
    case SM_CYFRAME: return m.sizingFrame.left;
    case SM_CXPADDEDBORDER: return 0;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXSIZE:
    case SM_CYSIZE: return m.caption;
    // The 112 pixels for the title bar's contents also appear in QueryMinMax, so a change to one
    // needs the other.
    case SM_CXMIN: return 112 + 2 * m.sizingFrame.left;
    case SM_CYMIN: return m.caption + 2 * m.sizingFrame.left;
    case SM_CXMINTRACK: return 112 + 2 * m.sizingFrame.left;
    case SM_CYMINTRACK: return m.caption + 2 * m.sizingFrame.left;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MOUSEPRESENT: return 1;
    case SM_CMONITORS: return 1;
  }
  return 0;
}
