// The message queue: sending (synchronous, re-entrant), posting, peeking and waiting, the quit
// flag, WM_PAINT and WM_TIMER synthesised when the queue is otherwise empty, timers.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/kernel.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

using Clock = std::chrono::steady_clock;
// Moves messages from senders to window procedures. SendMessageA calls the procedure at once,
// while PostMessageA and PostThreadMessageA add to a queue that PeekMessageA and GetMessageA read
// through TakeMessage, after the backend has pumped its events. Once no posted message matches,
// quit, paint and timer messages are made on demand, in that order, from flags and due times.
// DispatchMessageA then passes a message to SendMessageA or to a timer's own procedure. The mutex
// guards the posted queue and the quit flag; windows and timers are read outside it.
constexpr int kMaxSendDepth = 1500;  // deeper recursion means a message loop between procedures
const HWND kBroadcast = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0xFFFF));

// A filter of -1 takes only messages without a window, null takes any, and a handle takes that
// window and its descendants. A range of 0 to 0 lets any message through.
bool Matches(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (msg.hwnd) return false;
  } else if (filter) {
    if (msg.hwnd != filter && !IsDescendant(filter, msg.hwnd)) return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

void Stamp(MSG* msg) {
  msg->time = GetTickCount();
  POINT p{0, 0};
  GetCursorPos(&p);
  msg->pt = p;
}

bool TakeMessage(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
  State& s = GetState();
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
      if (!Matches(*it, filter, filterMin, filterMax)) continue;
      *out = *it;
      if (remove) s.posted.erase(it);
      return true;
    }
    // Reached only when no posted message matches, so messages posted before or after
    // PostQuitMessage come out first. The window filter is not applied to it.
    if (s.quitPosted && InRange(WM_QUIT, filterMin, filterMax)) {
      *out = MSG{};
      out->message = WM_QUIT;
      out->wParam = static_cast<WPARAM>(s.quitCode);
      Stamp(out);
      if (remove) s.quitPosted = false;
      return true;
    }
  }
  if (InRange(WM_PAINT, filterMin, filterMax)) {
    for (auto& entry : s.windows) {
      Window& w = *entry.second;
      // needsPaint stays set even when removing: it lasts until the window is validated, so an
      // unvalidated window gets WM_PAINT again on the next call and timers wait behind it.
      if (!w.needsPaint || w.destroying) continue;
      if (!IsWindowVisible(w.handle)) continue;
      if (filter && filter != reinterpret_cast<HWND>(-1) && filter != w.handle && !IsDescendant(filter, w.handle))
        continue;
      if (filter == reinterpret_cast<HWND>(-1)) continue;
      *out = MSG{};
      out->hwnd = w.handle;
      out->message = WM_PAINT;
      Stamp(out);
      return true;
    }
  }
  if (InRange(WM_TIMER, filterMin, filterMax)) {
    Clock::time_point now = Clock::now();
    for (auto& timer : s.timers) {
      if (timer.due > now) continue;
      MSG candidate{};
      candidate.hwnd = timer.window;
      candidate.message = WM_TIMER;
      candidate.wParam = timer.id;
      candidate.lParam = reinterpret_cast<LPARAM>(timer.proc);
      if (!Matches(candidate, filter, 0, 0)) continue;
      Stamp(&candidate);
      *out = candidate;
      // Counted from now, not from the old due time, so ticks missed during a long handler merge
      // into one. A peek without removal leaves the timer due.
      if (remove) timer.due = now + std::chrono::milliseconds(timer.elapse);
      return true;
    }
  }
  return false;
}

// Milliseconds until the next timer or size-move deadline; -1 when there is none.
int NextDeadline() {
  State& s = GetState();
  Clock::time_point now = Clock::now();
  long long best = -1;
  auto consider = [&](Clock::time_point due) {
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
    // An overdue timer counts as 0; timers due in 40 and 15 ms give 15.
    if (ms < 0) ms = 0;
    if (best < 0 || ms < best) best = ms;
  };
  for (auto& timer : s.timers) consider(timer.due);
  for (auto& entry : s.windows)
    if (entry.second->inSizeMove) consider(entry.second->lastNativeGeometry + std::chrono::milliseconds(260));
  return static_cast<int>(std::min<long long>(best, 1 << 30));
}

bool ValidFilter(HWND filter) {
  return !filter || filter == reinterpret_cast<HWND>(-1) || LookupWindow(filter);
}

}  // namespace

void PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = GetState();
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  Stamp(&msg);
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.posted.push_back(msg);
  }
  if (s.backend) s.backend->Wake();
}

void ShowAndErase(Window& window) {
  // Showing or sizing a window erases its background at once; the paint that follows does not
  // erase again, so what a procedure draws before calling BeginPaint stays.
  window.needsPaint = true;
  // Cleared before the message goes out, so that an erase requested by the procedure itself is
  // kept.
  window.needsErase = false;
  // Copied because the procedure may destroy the window, after which the reference must not be
  // used.
  HWND handle = window.handle;
  HDC dc = GetDC(handle);
  if (!dc) return;
  SendMessageA(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(handle, dc);
}

void Invalidate(Window& window, bool erase) {
  window.needsPaint = true;
  // Sticky: a later call without erase does not take back an earlier request to erase.
  window.needsErase = window.needsErase || erase;
  if (GetState().backend) GetState().backend->Wake();
}

}  // namespace wm
}  // namespace scanblur

using namespace scanblur::wm;

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (handle == kBroadcast) {
    // Procedures may create or destroy windows, so the handles are collected first and each is
    // looked up again before its turn.
    std::vector<HWND> tops;
    for (auto& entry : GetState().windows)
      if (!(entry.second->style & WS_CHILD)) tops.push_back(entry.second->handle);
    for (HWND top : tops)
      if (LookupWindow(top)) SendMessageA(top, message, wParam, lParam);
    return 0;
  }
  Window* window = LookupWindow(handle);
  if (!window || !window->proc) {
    SetLastError(1400);
    return 0;
  }
  State& s = GetState();
  // Ends runaway recursion: at the limit the message is dropped and 0 returned.
  if (s.sendDepth >= kMaxSendDepth) return 0;
  // SCANBLUR_TRACE_MESSAGES=1 writes every sent message to standard error, for debugging.
  static const bool trace = getenv("SCANBLUR_TRACE_MESSAGES") && getenv("SCANBLUR_TRACE_MESSAGES")[0] == '1';
  if (trace)
    fprintf(stderr, "%*s%p %04x %lx %lx\n", s.sendDepth * 2, "", static_cast<void*>(handle), message,
            static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam));
  ++s.sendDepth;
  // Only the copied procedure is used from here on, since the window may be gone when it returns.
  WNDPROC proc = window->proc;
  LRESULT result = proc(handle, message, wParam, lParam);
  --s.sendDepth;
  return result;
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!procedure) return 0;
  return procedure(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  EnsureBackend();
  if (handle == kBroadcast) {
    for (auto& entry : GetState().windows)
      if (!(entry.second->style & WS_CHILD)) PostToQueue(entry.second->handle, message, wParam, lParam);
    return TRUE;
  }
  if (handle && !LookupWindow(handle)) {
    SetLastError(1400);
    return FALSE;
  }
  PostToQueue(handle, message, wParam, lParam);
  return TRUE;
}

BOOL PostThreadMessageA(DWORD, UINT message, WPARAM wParam, LPARAM lParam) {
  EnsureBackend();
  // With no window, DispatchMessageA has no window procedure to call, so the program's own loop
  // must handle the message.
  PostToQueue(nullptr, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  State& s = GetState();
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // A flag rather than a queue entry, so a second call before delivery only replaces the exit
    // code.
    s.quitPosted = true;
    s.quitCode = exitCode;
  }
  if (s.backend) s.backend->Wake();
}

BOOL PeekMessageA(LPMSG msg, HWND handle, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (!msg) return FALSE;
  EnsureBackend();
  if (!ValidFilter(handle)) {
    SetLastError(1400);
    return FALSE;
  }
  GetBackend().Pump(0);
  FinishStaleSizeMoves();
  MSG taken{};
  if (!TakeMessage(&taken, handle, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0)) return FALSE;
  *msg = taken;
  // Set even when the message stays queued; GetMessageTime and GetMessagePos read it.
  GetState().lastMessage = taken;
  return TRUE;
}

// Returns 0 for WM_QUIT and -1 for a bad argument, so callers must tell -1 apart from TRUE.
BOOL GetMessageA(LPMSG msg, HWND handle, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  EnsureBackend();
  if (!ValidFilter(handle)) {
    SetLastError(1400);
    return -1;
  }
  for (;;) {
    // Events are first gathered with a timeout of 0; only when nothing matches is the second Pump
    // given the time to the next deadline.
    GetBackend().Pump(0);
    FinishStaleSizeMoves();
    MSG taken{};
    if (TakeMessage(&taken, handle, filterMin, filterMax, true)) {
      *msg = taken;
      GetState().lastMessage = taken;
      return taken.message == WM_QUIT ? FALSE : TRUE;
    }
    GetBackend().Pump(NextDeadline());
  }
}

BOOL WaitMessage() {
  EnsureBackend();
  MSG probe{};
  GetBackend().Pump(0);
  // Looks without removing, so the next PeekMessageA still finds the message.
  if (TakeMessage(&probe, nullptr, 0, 0, false)) return TRUE;
  GetBackend().Pump(NextDeadline());
  return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
  EnsureBackend();
  State& s = GetState();
  DWORD status = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    for (const MSG& m : s.posted) {
      if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)
        status |= QS_KEY;
      else if (m.message == WM_MOUSEMOVE)
        status |= QS_MOUSEMOVE;
      else if (m.message >= WM_LBUTTONDOWN && m.message <= WM_MOUSELAST)
        status |= QS_MOUSEBUTTON;
      else
        status |= QS_POSTMESSAGE;
    }
  }
  for (auto& entry : s.windows)
    if (entry.second->needsPaint) status |= QS_PAINT;
  auto now = std::chrono::steady_clock::now();
  for (auto& timer : s.timers)
    if (timer.due <= now) status |= QS_TIMER;
  // The same bits go into both words: a due timer alone, QS_TIMER 0x10, gives 0x00100010.
  return (status & flags) | ((status & flags) << 16);
}

DWORD GetMessageTime() { return GetState().lastMessage.time; }
DWORD GetMessagePos() {
  const POINT& p = GetState().lastMessage.pt;
  // Coordinates are cut to 16 bits; -5 becomes 0xFFFB, which a caller must sign-extend.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}
BOOL InSendMessage() { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a procedure is called directly, so it works without a window. One without goes
  // through SendMessageA.
  if (msg->message == WM_TIMER && msg->lParam) {
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  Window* window = LookupWindow(msg->hwnd);
  if (!window) return 0;
  LRESULT result = SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  return result;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
    return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
  }
  int vk = static_cast<int>(msg->wParam);
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  bool caps = (GetKeyState(VK_CAPITAL) & 0x0001) != 0;
  int ch = -1;
  if (vk >= 'A' && vk <= 'Z') {
    // Shift and Caps Lock cancel each other: with both, 'A' gives 65 - 65 + 97 = 'a'.
    bool upper = shift != caps;
    // Ctrl wins over case: Ctrl+C gives 67 - 65 + 1 = 3.
    ch = control ? vk - 'A' + 1 : (upper ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9' && !shift) {
    ch = vk;
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    ch = '0' + vk - VK_NUMPAD0;
  } else {
    switch (vk) {
      case VK_SPACE: ch = ' '; break;
      case VK_RETURN: ch = '\r'; break;
      case VK_ESCAPE: ch = 0x1B; break;
      case VK_BACK: ch = 0x08; break;
      case VK_TAB: ch = '\t'; break;
      case VK_OEM_MINUS: ch = shift ? '_' : '-'; break;
      case VK_OEM_PLUS: ch = shift ? '+' : '='; break;
      case VK_OEM_COMMA: ch = shift ? '<' : ','; break;
      case VK_OEM_PERIOD: ch = shift ? '>' : '.'; break;
    }
  }
  // Added at the end of the queue, so the character comes after messages already posted.
  if (ch >= 0)
    PostToQueue(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), msg->lParam);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND handle, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
  EnsureBackend();
  if (handle && !LookupWindow(handle)) {
    SetLastError(1400);
    return 0;
  }
  State& s = GetState();
  // An elapse of 0 becomes 10 ms, so no timer is due again at once.
  elapse = std::max<UINT>(10, std::min<UINT>(elapse, 0x7FFFFFFF));
  if (!handle) {
    // Thread timers get an id of their own.
    static UINT_PTR nextId = 0x7F00;
    // A caller's id counts only if it names a running thread timer, which is then reset; otherwise
    // a new id is given, 0x7F01 being the first.
    if (!id || std::none_of(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return !t.window && t.id == id; }))
      id = ++nextId;
  }
  auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(elapse);
  for (auto& timer : s.timers)
    if (timer.window == handle && timer.id == id) {
      timer.elapse = elapse;
      timer.proc = timerProc;
      timer.due = due;
      return handle ? (id ? id : 1) : id;
    }
  s.timers.push_back(Timer{handle, id, elapse, timerProc, due});
  GetBackend().Wake();
  // A window timer with id 0 returns 1, since 0 would mean failure, but it stays stored under 0,
  // the id KillTimer needs.
  return handle ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND handle, UINT_PTR id) {
  State& s = GetState();
  for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
    if (it->window == handle && it->id == id) {
      s.timers.erase(it);
      // A WM_TIMER already taken stays valid; queued ones do not exist (timers are synthesised).
      return TRUE;
    }
  return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Invalidation

BOOL InvalidateRect(HWND handle, const RECT*, BOOL erase) {
  // The rectangle is not used: a window is marked as a whole, and GetUpdateRect accordingly
  // reports the full client area. A null handle marks every window.
  if (!handle) {
    for (auto& entry : GetState().windows) Invalidate(*entry.second, erase != FALSE);
    return TRUE;
  }
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  Invalidate(*window, erase != FALSE);
  return TRUE;
}

// Clears the whole window whatever the rectangle, which ends its WM_PAINT messages.
BOOL ValidateRect(HWND handle, const RECT*) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  window->needsPaint = false;
  window->needsErase = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND handle, LPRECT rect, BOOL) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  if (rect) {
    if (window->needsPaint)
      GetClientRect(handle, rect);
    else
      *rect = RECT{0, 0, 0, 0};
  }
  return window->needsPaint ? TRUE : FALSE;
}

BOOL RedrawWindow(HWND handle, const RECT* update, void*, UINT flags) {
  // The order matters: with both flags validation wins, and UpdateWindow comes last so that it
  // sees the final state.
  if (flags & RDW_INVALIDATE) InvalidateRect(handle, update, (flags & RDW_ERASE) != 0);
  if (flags & RDW_VALIDATE) ValidateRect(handle, update);
  if (flags & RDW_UPDATENOW) UpdateWindow(handle);
  return TRUE;
}
