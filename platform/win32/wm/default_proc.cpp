// DefWindowProcA: what the platform does for messages a window procedure leaves to it.
#include <algorithm>
#include <cstring>

#include "platform/win32/kernel.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

// Bits in WINDOWPOS flags that hold back WM_SIZE and WM_MOVE respectively in the
// WM_WINDOWPOSCHANGED case below.
constexpr UINT kNoClientSize = 0x0800;
constexpr UINT kNoClientMove = 0x1000;

// Works from the outside in, and the order matters: the client area goes first, then the sizing
// border, and only then the caption, whose strip overlaps the top border. Right and bottom edges
// are exclusive. The point is in screen coordinates.
LRESULT HitTest(Window& window, POINT point) {
  RECT outer = WindowRectOnScreen(window);
  RECT client = ClientRectOnScreen(window);
  if (point.x < outer.left || point.x >= outer.right || point.y < outer.top || point.y >= outer.bottom) return HTNOWHERE;
  if (point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom)
    return HTCLIENT;
  if (window.style & WS_CHILD) return HTBORDER;
  FrameMetrics metrics = GetBackend().Metrics();
  // Asked for without the menu, so that the top inset ends at the caption and the menu strip below
  // it can be told apart at the end.
  RECT insets = FrameInsets(window.style, window.exStyle, false);
  bool caption = (window.style & WS_CAPTION) == WS_CAPTION;
  // With a caption the top inset includes the caption height, so the left inset gives the border
  // thickness. For insets of 8 left and 31 top the border is 8.
  LONG border = caption ? insets.left : insets.top;
  bool sizable = (window.style & WS_THICKFRAME) && !window.maximized;
  bool left = point.x < outer.left + border, right = point.x >= outer.right - border;
  bool top = point.y < outer.top + border, bottom = point.y >= outer.bottom - border;
  if (sizable && (left || right || top || bottom)) {
    // Corners reach 16 pixels beyond the border along each edge, which makes them easier to grab.
    // With a border of 8, a point 20 from the left and 3 from the top is HTTOPLEFT, while one 30
    // from the left is HTTOP.
    const LONG corner = border + 16;
    bool nearTop = point.y < outer.top + corner, nearBottom = point.y >= outer.bottom - corner;
    bool nearLeft = point.x < outer.left + corner, nearRight = point.x >= outer.right - corner;
    if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
    if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
    if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
    if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    return HTBOTTOM;
  }
  if (left || right || top || bottom) return HTBORDER;
  LONG captionBottom = outer.top + insets.top;
  if (caption && point.y < captionBottom) {
    // Buttons are as wide as the caption metric and are counted from the right. With a right edge
    // of 800, a border of 8 and a width of 23, close starts at 769, maximise at 746 and minimise
    // at 723.
    LONG button = metrics.caption;
    if (point.x >= outer.right - border - button) return HTCLOSE;
    if ((window.style & WS_MAXIMIZEBOX) && point.x >= outer.right - border - 2 * button) return HTMAXBUTTON;
    if ((window.style & WS_MINIMIZEBOX) && point.x >= outer.right - border - 3 * button) return HTMINBUTTON;
    if ((window.style & WS_SYSMENU) && point.x < outer.left + border + button) return HTSYSMENU;
    return HTCAPTION;
  }
  if (window.menu && point.y < client.top) return HTMENU;
  return HTNOWHERE;
}

// Opposite edges and opposite corners share a cursor, since they resize along the same line. Any
// other hit gets the arrow.
LPCSTR CursorForHit(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return IDC_SIZENESW;
  }
  return IDC_ARROW;
}

void SizeMoveLoop(HWND handle) {
  // The windowing system moves and sizes windows itself; the loop is entered and left at once.
  SendMessageA(handle, WM_ENTERSIZEMOVE, 0, 0);
  // The program may destroy the window while handling the first message, so the handle is checked
  // before the second.
  if (LookupWindow(handle)) SendMessageA(handle, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

// The handle is copied first because entering the loop can run program code that destroys the
// window, leaving the reference dangling.
void Backend::KeyboardMenu(Window& window, int) {
  HWND handle = window.handle;
  UserMenuLoop(handle, true);
  if (LookupWindow(handle)) UserMenuLoop(handle, false);
}

// Reached from SC_KEYMENU and SC_MOUSEMENU. A window without a menu still gets the enter and exit
// messages, so a program that pauses in menu loops sees a matching pair.
void MenuLoop(HWND handle, int mnemonic) {
  Window* window = LookupWindow(handle);
  if (!window) return;
  if (!window->menu) {
    // The system menu has nothing to offer here.
    SendMessageA(handle, WM_ENTERMENULOOP, FALSE, 0);
    if (LookupWindow(handle)) SendMessageA(handle, WM_EXITMENULOOP, FALSE, 0);
    return;
  }
  GetBackend().KeyboardMenu(*window, mnemonic);
}

}  // namespace wm
}  // namespace scanblur

using namespace scanblur::wm;

// Messages sent from here can run program code that destroys the window. Cases that go on using
// 'window' after such a send must look it up again, as WM_WINDOWPOSCHANGED and WM_SETCURSOR do.
LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = LookupWindow(handle);
  if (!window) return 0;
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // A name can be a resource number instead of a pointer; reading that as a string would
      // access an invalid address. TRUE lets the creation go on.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        window->text = cs->lpszName;
        GetBackend().TextChanged(*window);
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      window->text = text ? text : "";
      GetBackend().TextChanged(*window);
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!buffer || wParam == 0) return 0;
      // One byte is kept for the terminating zero: a 10-character text read with wParam 5 stores 4
      // characters and returns 4.
      size_t count = std::min(window->text.size(), static_cast<size_t>(wParam) - 1);
      memcpy(buffer, window->text.data(), count);
      buffer[count] = 0;
      return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(window->text.size());
    case WM_CLOSE: DestroyWindow(handle); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system, so they are masked off:
      // 0xF012 is handled as SC_MOVE (0xF010).
      switch (wParam & 0xFFF0) {
        // Goes through WM_CLOSE instead of destroying the window directly, so the program's
        // procedure can ask the user or refuse.
        case SC_CLOSE: SendMessageA(handle, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(handle, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(handle, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(handle, SW_RESTORE); return 0;
        case SC_MOVE:
        case SC_SIZE: SizeMoveLoop(handle); return 0;
        case SC_KEYMENU: MenuLoop(handle, static_cast<int>(lParam)); return 0;
        case SC_MOUSEMENU: MenuLoop(handle, 0); return 0;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam says that Alt was held. The command is posted, so the window closes from
      // a later message and not inside this key handler.
      if (wParam == VK_F4 && (lParam & (1 << 29))) {
        PostMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      }
      return 0;
    case WM_SYSKEYUP:
    case WM_KEYUP:
      // Opens the menu only if no other key came between press and release. The flag is cleared
      // before sending, so one press opens the menu once.
      if ((wParam == VK_MENU || wParam == VK_F10) && GetState().altAlone) {
        GetState().altAlone = false;
        SendMessageA(handle, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCHAR:
      // Alt was used together with a character, so its later release must not open the menu as
      // well. The character travels on in lParam as the mnemonic for MenuLoop.
      GetState().altAlone = false;
      if (wParam == '\r' || wParam == 0x1B) return 0;
      if (!(window->style & WS_CHILD)) SendMessageA(handle, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty begin and end pair marks the window as painted; without it WM_PAINT would keep
      // coming back.
      BeginPaint(handle, &ps);
      EndPaint(handle, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = window->windowClass ? window->windowClass->background : nullptr;
      // Zero tells the sender that the background was not erased.
      if (!brush) return 0;
      RECT client;
      GetClientRect(handle, &client);
      // Class brushes may be system colour indexes plus one.
      if (reinterpret_cast<ULONG_PTR>(brush) <= 31) brush = GetSysColorBrush(static_cast<int>(reinterpret_cast<ULONG_PTR>(brush)) - 1);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!pos || (pos->flags & SWP_NOSIZE) || (window->style & WS_CHILD) || window->minimized) return 0;
      // Leaves popup windows without a sizing border at whatever size they ask for. For the others
      // the minimum is applied last and wins if the limits conflict: with limits of 112 and 1900,
      // a width of 50 becomes 112.
      if ((window->style & WS_THICKFRAME) || !(window->style & (WS_POPUP | WS_CHILD))) {
        MINMAXINFO info = QueryMinMax(*window);
        pos->cx = std::max(std::min(pos->cx, static_cast<int>(info.ptMaxTrackSize.x)), static_cast<int>(info.ptMinTrackSize.x));
        pos->cy = std::max(std::min(pos->cy, static_cast<int>(info.ptMaxTrackSize.y)), static_cast<int>(info.ptMinTrackSize.y));
      }
      return 0;
    }
    // WM_MOVE and WM_SIZE arise here, so a procedure that handles this message without passing it
    // on does not get them from this path. Move comes before size, and the window is looked up
    // again in between.
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!pos) return 0;
      RECT client = ClientRectOnScreen(*window);
      if (!(pos->flags & kNoClientMove)) {
        POINT origin{client.left, client.top};
        // A child reports its position relative to the parent's client area, a top-level window in
        // screen coordinates.
        if (window->style & WS_CHILD) ScreenToClient(window->parent, &origin);
        SendMessageA(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        if (!(window = LookupWindow(handle))) return 0;
      }
      if (!(pos->flags & kNoClientSize)) {
        WPARAM kind = window->minimized ? SIZE_MINIMIZED : window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        LPARAM size = window->minimized ? 0 : MAKELPARAM(client.right - client.left, client.bottom - client.top);
        SendMessageA(handle, WM_SIZE, kind, size);
      }
      return 0;
    }
    case WM_NCHITTEST: {
      // The casts to SHORT keep the sign, which matters on screens left of or above the primary
      // one: a low word of 0xFFF6 is -10, not 65526.
      POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      return HitTest(*window, p);
    }
    case WM_SETCURSOR: {
      // The parent is asked first and can settle the cursor by returning nonzero. A parent that is
      // itself a child passes the question further up in the same way.
      if ((window->style & WS_CHILD) && window->parent &&
          SendMessageA(window->parent, WM_SETCURSOR, wParam, lParam))
        return TRUE;
      if (!(window = LookupWindow(handle))) return FALSE;
      LRESULT hit = static_cast<SHORT>(LOWORD(lParam));
      if (hit == HTCLIENT) {
        HCURSOR cursor = window->windowClass ? window->windowClass->cursor : nullptr;
        // A class without a cursor leaves the current one alone, so a program can set its own.
        if (!cursor) return FALSE;
        SetCursor(cursor);
        return TRUE;
      }
      SetCursor(LoadCursorA(nullptr, CursorForHit(hit)));
      return TRUE;
    }
    case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
    case WM_ACTIVATE:
      // The high word is nonzero for a minimised window, which must not take the focus. Focus
      // already on the window or one of its children stays where it is.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        HWND focus = GetFocus();
        if (focus != handle && !IsChild(handle, focus)) SetFocus(handle);
      }
      return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_QUERYOPEN:
    case WM_QUERYENDSESSION: return TRUE;
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == 1 ? window->bigIcon : window->smallIcon);
    // The old icon is returned and not destroyed, so it remains the caller's to release.
    case WM_SETICON: {
      HICON previous = wParam == 1 ? window->bigIcon : window->smallIcon;
      (wParam == 1 ? window->bigIcon : window->smallIcon) = reinterpret_cast<HICON>(lParam);
      GetBackend().IconChanged(*window);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SETFONT: window->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(window->font);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      // The text background set in the device context matches the returned brush, so labels blend
      // into the dialog face.
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CANCELMODE: ReleaseCapture(); return 0;
    case WM_POWERBROADCAST: return TRUE;
  }
  return 0;
}
