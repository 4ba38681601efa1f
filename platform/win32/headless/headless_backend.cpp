// The headless backend: no display. Input comes from tests (headless.h), message boxes are
// recorded and answered, dialogs follow scripts, presented frames are kept, and the display is a
// virtual one whose modes tests configure.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/direct3d9/display_host.h"
#include "platform/win32/headless.h"
#include "platform/win32/wm/backends.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

// Stands in for the display and the user, so window code can run unattended. The shared state sits
// in one HeadlessState reached through H(). Functions in namespace headless load it with answers,
// dialog scripts, an idle handler and display modes, or turn simulated input into calls on the
// window code; HeadlessBackend and HeadlessHost draw on it when a message loop, message box,
// dialog or Direct3D asks. Queues, idle handler and frame are accessed under the state's mutex,
// which is released before a handler runs so that the handler may call back in.
std::vector<D3DDISPLAYMODE> DefaultModes() {
  std::vector<D3DDISPLAYMODE> modes;
  const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1600, 900}, {1920, 1080}};
  for (auto& s : sizes) {
    modes.push_back(D3DDISPLAYMODE{s[0], s[1], 60, D3DFMT_X8R8G8B8});
    modes.push_back(D3DDISPLAYMODE{s[0], s[1], 60, D3DFMT_R5G6B5});
  }
  modes.push_back(D3DDISPLAYMODE{1920, 1080, 75, D3DFMT_X8R8G8B8});
  return modes;
}

// The mutex is not recursive: code that holds it must not call a function that locks it again.
struct HeadlessState {
  std::mutex mutex;
  std::condition_variable wake;
  // Remembers a Wake that arrives while nobody is waiting, so the next wait returns at once
  // instead of missing it.
  bool woken = false;
  std::vector<headless::MessageBoxRecord> boxes;
  std::deque<int> answers;
  std::deque<headless::DialogAction> script;
  std::function<void()> idle;
  headless::Frame frame;
  unsigned presents = 0;
  std::vector<D3DDISPLAYMODE> modes = DefaultModes();
  D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
  // In screen coordinates; MouseMove converts from client coordinates before storing.
  POINT cursor{0, 0};
  std::map<HWND, RECT> savedPlacement;  // windowed placement of fullscreen windows
};

// Created on first use and never destroyed, so it stays usable while other static objects are torn
// down at exit.
HeadlessState& H() {
  static HeadlessState* state = new HeadlessState;
  return *state;
}

// The mask drops icon and default-button flags before the comparison, so MB_YESNO |
// MB_ICONQUESTION still gives IDYES. MB_OK and MB_OKCANCEL reach the final return.
int DefaultAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_CANCELTRYCONTINUE: return IDCONTINUE;
  }
  return IDOK;
}

class HeadlessHost : public DisplayHost {
 public:
  const char* AdapterDescription() override { return "scanblur virtual display"; }
  D3DDISPLAYMODE CurrentMode() override { return H().desktop; }
  std::vector<D3DDISPLAYMODE> Modes() override { return H().modes; }
  bool IsWindow(HWND window) override { return ::IsWindow(window) != FALSE; }
  // A client rectangle starts at 0,0, so its right and bottom are the width and height. Either
  // output pointer may be null.
  bool GetClientSize(HWND window, UINT* width, UINT* height) override {
    RECT r;
    if (!GetClientRect(window, &r)) return false;
    if (width) *width = static_cast<UINT>(r.right);
    if (height) *height = static_cast<UINT>(r.bottom);
    return true;
  }
  bool IsMinimized(HWND window) override { return IsIconic(window) != FALSE; }
  // Accepts a parent or child of the active window too, so a device window inside an active frame
  // counts as focused.
  bool HasFocus(HWND window) override {
    HWND active = GetActiveWindow();
    return active && (active == window || IsChild(window, active) || IsChild(active, window));
  }
  void SetFullscreen(HWND window, bool fullscreen) override {
    Window* w = LookupWindow(window);
    if (!w) return;
    auto& saved = H().savedPlacement;
    if (fullscreen) {
      // Saves the placement on the first call only. A repeated call while fullscreen would
      // otherwise store the fullscreen rectangle and lose the windowed one.
      if (!saved.count(window)) saved[window] = w->rect;
      const D3DDISPLAYMODE& mode = H().desktop;
      SetWindowPos(window, HWND_TOPMOST, 0, 0, static_cast<int>(mode.Width), static_cast<int>(mode.Height),
                   SWP_SHOWWINDOW | SWP_NOACTIVATE);
    } else {
      auto it = saved.find(window);
      // No saved entry means the window is not fullscreen, so leaving fullscreen twice does
      // nothing the second time.
      if (it == saved.end()) return;
      // Copied before the erase, which invalidates the iterator. Erasing the entry lets the next
      // switch to fullscreen save a fresh placement.
      RECT r = it->second;
      saved.erase(it);
      SetWindowPos(window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
    }
  }
  void PresentFrame(HWND window, const DWORD* pixels, UINT width, UINT height, UINT pitchBytes) override {
    // The pitch is in bytes and must cover a full row of 4-byte pixels: a width of 640 needs at
    // least 2560. Rejected frames are not counted.
    if (!pixels || !width || !height || pitchBytes < width * 4) return;
    HeadlessState& h = H();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.frame.window = window;
    h.frame.width = width;
    h.frame.height = height;
    h.frame.pixels.resize(static_cast<size_t>(width) * height);
    for (UINT y = 0; y < height; ++y) {
      // Steps by the source pitch but stores rows without padding. With a width of 640 and a pitch
      // of 2688, the last 128 bytes of each source row are skipped.
      const DWORD* row = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(pixels) + static_cast<size_t>(y) * pitchBytes);
      std::copy(row, row + width, h.frame.pixels.begin() + static_cast<long>(y) * width);
    }
    ++h.presents;
  }
};

class HeadlessBackend : public Backend {
 public:
  const char* Name() override { return "headless"; }
  DisplayHost* Host() override { return &host_; }
  FrameMetrics Metrics() override { return FrameMetrics{}; }
  RECT ScreenRect() override {
    const D3DDISPLAYMODE& mode = H().desktop;
    return RECT{0, 0, static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)};
  }
  // With the default desktop of 1920 by 1080 this gives a height of 1040.
  RECT WorkArea() override {
    RECT r = ScreenRect();
    r.bottom -= 40;  // a task bar
    return r;
  }
  // Direct3D uses a refresh rate of 0 for the adapter default, which is reported as 60 here.
  int RefreshRate() override { return static_cast<int>(H().desktop.RefreshRate ? H().desktop.RefreshRate : 60); }

  // A timeout of 0 returns at once, since there is no outside event source to poll. A negative one
  // waits until Wake, a positive one at most that many milliseconds.
  void Pump(int timeoutMs) override {
    if (timeoutMs == 0) return;
    HeadlessState& h = H();
    std::function<void()> idle;
    {
      std::lock_guard<std::mutex> lock(h.mutex);
      // Copied so that it can run without the lock: the handler may then replace itself through
      // SetIdleHandler without deadlock or being destroyed while running.
      idle = h.idle;
    }
    // The handler takes the place of the wait, whatever the timeout, and control goes straight
    // back to the caller.
    if (idle) {
      idle();
      return;
    }
    std::unique_lock<std::mutex> lock(h.mutex);
    if (timeoutMs < 0) {
      // The predicate filters out spurious wake-ups and returns immediately if Wake was called
      // beforehand.
      h.wake.wait(lock, [&] { return h.woken; });
    } else {
      h.wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return h.woken; });
    }
    // Uses up the wake-up; several Wake calls before this point count as one.
    h.woken = false;
  }
  void Wake() override {
    HeadlessState& h = H();
    {
      // Setting the flag under the lock keeps a waiter from missing it between checking the
      // predicate and going to sleep.
      std::lock_guard<std::mutex> lock(h.mutex);
      h.woken = true;
    }
    h.wake.notify_all();
  }

  // Bit 0x80 of a key's state byte means the key is down and maps to the top bit of the result.
  // The "pressed since the last call" bit is not reported. vk indexes the array directly and must
  // lie within it.
  SHORT AsyncKeyState(int vk) override { return (GetState().keyState[vk] & 0x80) ? static_cast<SHORT>(0x8000) : 0; }
  bool CursorPos(POINT* point) override {
    *point = H().cursor;
    return true;
  }
  void MoveCursor(int x, int y) override { H().cursor = POINT{x, y}; }

  // Returns without blocking. A queued answer is used as it is, without checking that the box type
  // has such a button. Text and caption must not be null, as both are copied into strings.
  int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) override {
    HeadlessState& h = H();
    headless::MessageBoxRecord record;
    record.owner = owner;
    record.text = text;
    record.caption = caption;
    record.type = type;
    {
      std::lock_guard<std::mutex> lock(h.mutex);
      if (!h.answers.empty()) {
        record.answer = h.answers.front();
        h.answers.pop_front();
      } else {
        record.answer = DefaultAnswer(type);
      }
      // Stored after the answer is chosen, so that the record includes it.
      h.boxes.push_back(record);
    }
    fprintf(stderr, "scanblur: message box \"%s\": %s\n", caption, text);
    return record.answer;
  }

  // Performs one scripted action per call, removing it from the queue first. It returns true on
  // every path, including the cancelling one.
  bool DialogIdle(HWND dialog) override {
    HeadlessState& h = H();
    headless::DialogAction action;
    {
      std::lock_guard<std::mutex> lock(h.mutex);
      if (h.script.empty()) {
        action.kind = headless::DialogAction::Kind::ClickButton;
        // The value -1 serves as the cancel marker tested below, so a scripted click on control -1
        // also cancels the dialog.
        action.controlId = -1;  // nothing scripted: cancel
      } else {
        action = h.script.front();
        h.script.pop_front();
      }
    }
    using Kind = headless::DialogAction::Kind;
    if (action.kind == Kind::Inspect) {
      // Runs without the mutex, so the callback may itself queue further actions with
      // ScriptDialog.
      if (action.inspect) action.inspect(dialog);
      return true;
    }
    if (action.controlId == -1) {
      EndDialog(dialog, IDCANCEL);
      return true;
    }
    HWND control = GetDlgItem(dialog, action.controlId);
    Window* window = LookupWindow(control);
    // An unknown control is logged and its action is already used up, so the dialog moves on to
    // the next one.
    if (!window) {
      fprintf(stderr, "scanblur: dialog script names control %d, which the dialog lacks\n", action.controlId);
      return true;
    }
    if (action.kind == Kind::SelectComboItem)
      ComboPicked(*window, action.index);
    else
      ButtonClicked(*window);
    return true;
  }

 private:
  HeadlessHost host_;
};

Backend* Headless() {
  if (!IsHeadless()) return nullptr;
  return GetState().backend.get();
}

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace wm

namespace headless {

using namespace wm;

bool IsActive() { return Headless() != nullptr; }

// Puts back the state that tests change through this interface. The idle handler is removed too,
// so later waits block again.
void Reset() {
  if (!IsActive()) return;
  HeadlessState& h = H();
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    h.boxes.clear();
    h.answers.clear();
    h.script.clear();
    h.idle = nullptr;
    h.frame = Frame{};
    h.presents = 0;
    h.modes = DefaultModes();
    h.desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    h.cursor = POINT{0, 0};
    h.savedPlacement.clear();
  }
  // Key state belongs to the shared window state, not to HeadlessState. Clearing it here posts no
  // key-up messages.
  std::fill(std::begin(GetState().keyState), std::end(GetState().keyState), 0);
}

void KeyDown(int virtualKey) {
  if (IsActive()) KeyEvent(virtualKey, true, false);
}
void KeyUp(int virtualKey) {
  if (IsActive()) KeyEvent(virtualKey, false, false);
}
void KeyPress(int virtualKey) {
  KeyDown(virtualKey);
  KeyUp(virtualKey);
}
// Releases modifiers in reverse order: Ctrl, Shift and X give Ctrl down, Shift down, X down, X up,
// Shift up, Ctrl up.
void Chord(const std::vector<int>& modifiers, int virtualKey) {
  for (int m : modifiers) KeyDown(m);
  KeyPress(virtualKey);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) KeyUp(*it);
}

void MouseMove(HWND window, int x, int y) {
  if (!IsActive()) return;
  POINT p{x, y};
  ClientToScreen(window, &p);
  // Set before the event is raised, so code that handles the event and asks for the cursor sees
  // the new position.
  H().cursor = p;
  MouseMoveEvent(window, x, y);
}

void MouseButton(HWND window, UINT message, int x, int y) {
  if (IsActive()) MouseButtonEvent(window, message, x, y);
}

void ClickCloseBox(HWND window) {
  if (IsActive()) UserClose(window);
}

// Wraps one SetWindowPos in the messages of a user's drag. The window is looked up again after
// each step, because its procedure may destroy it while handling a message.
static void SizeMove(HWND window, int x, int y, int cx, int cy, UINT flags) {
  if (!IsActive() || !LookupWindow(window)) return;
  SendMessageA(window, WM_ENTERSIZEMOVE, 0, 0);
  if (!LookupWindow(window)) return;
  SetWindowPos(window, nullptr, x, y, cx, cy, flags | SWP_NOZORDER | SWP_NOACTIVATE);
  if (LookupWindow(window)) SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
}

void UserResize(HWND window, int clientWidth, int clientHeight) {
  Window* w = LookupWindow(window);
  if (!w) return;
  RECT insets = w->clientInsets;
  // Turns a client size into a window size by adding the insets on both sides: a client width of
  // 800 with insets of 4 and 4 asks for 808.
  SizeMove(window, 0, 0, clientWidth + insets.left + insets.right, clientHeight + insets.top + insets.bottom, SWP_NOMOVE);
}

void UserMove(HWND window, int x, int y) { SizeMove(window, x, y, 0, 0, SWP_NOSIZE); }

// Sent as a system command, as the next two are, so the window procedure sees the request first
// and can handle it differently.
void Minimize(HWND window) {
  if (IsActive()) SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}
void Maximize(HWND window) {
  if (IsActive()) SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}
void Restore(HWND window) {
  if (IsActive()) SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
}
void Activate(HWND window) {
  if (IsActive()) UserFocus(window, true);
}
void Deactivate(HWND window) {
  if (IsActive()) UserFocus(window, false);
}

// The menu loop is left before the command goes out, so the program handles the command outside
// the loop. An id of 0 stops after the loop.
void ChooseMenuItem(HWND window, UINT id) {
  if (!IsActive() || !LookupWindow(window)) return;
  UserMenuLoop(window, true);
  UserMenuLoop(window, false);
  if (id) UserMenuCommand(window, id);
}

// Returns a copy made under the lock, so the caller can walk through it while more boxes are
// recorded.
std::vector<MessageBoxRecord> MessageBoxes() {
  std::lock_guard<std::mutex> lock(H().mutex);
  return H().boxes;
}
void ClearMessageBoxes() {
  std::lock_guard<std::mutex> lock(H().mutex);
  H().boxes.clear();
}
void QueueMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(H().mutex);
  H().answers.push_back(answer);
}

DialogAction DialogAction::SelectComboItem(int controlId, int index) {
  DialogAction a;
  a.kind = Kind::SelectComboItem;
  a.controlId = controlId;
  a.index = index;
  return a;
}
DialogAction DialogAction::ClickButton(int controlId) {
  DialogAction a;
  a.kind = Kind::ClickButton;
  a.controlId = controlId;
  return a;
}
DialogAction DialogAction::Inspect(std::function<void(HWND)> inspect) {
  DialogAction a;
  a.kind = Kind::Inspect;
  a.inspect = std::move(inspect);
  return a;
}

// Appends to actions still waiting, so several calls build up one script, which may also span
// several dialogs.
void ScriptDialog(std::vector<DialogAction> actions) {
  std::lock_guard<std::mutex> lock(H().mutex);
  for (auto& a : actions) H().script.push_back(std::move(a));
}

// Replaces the previous handler. An empty function removes it, and Pump then really waits.
void SetIdleHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(H().mutex);
  H().idle = std::move(handler);
}

bool LastFrame(Frame* frame) {
  std::lock_guard<std::mutex> lock(H().mutex);
  // The present count tells whether a frame exists, so this fails until the first present and
  // again after Reset. A null frame just asks that question.
  if (!H().presents) return false;
  if (frame) *frame = H().frame;
  return true;
}

unsigned PresentCount() {
  std::lock_guard<std::mutex> lock(H().mutex);
  return H().presents;
}

std::vector<DWORD> ClientPixels(HWND window, int* width, int* height) {
  Window* w = LookupWindow(window);
  int wd = 0, ht = 0;
  std::vector<DWORD> result;
  // The wm:: qualifier is required: unqualified, the name would find this function instead.
  if (w) result = wm::ClientPixels(*w, &wd, &ht);
  if (width) *width = wd;
  if (height) *height = ht;
  return result;
}

// Only stores the values: no window is resized or notified here, and later queries see the new
// modes.
void SetDisplayModes(const std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE& desktop) {
  std::lock_guard<std::mutex> lock(H().mutex);
  H().modes = modes;
  H().desktop = desktop;
}

}  // namespace headless
}  // namespace scanblur
