// Choosing the backend (headless when SCANBLUR_HEADLESS is 1 or no display opens, desktop
// otherwise; the desktop program asks for a display without that fall-back), the display host
// the device uses, the client-area pixels GDI draws into, and the common controls.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/direct3d9/display_host.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/display.h"
#include "platform/win32/wm/backends.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {

namespace {

// Only the exact value "1" counts; unset, empty, "0" or "true" all give false.
bool HeadlessAskedFor() {
  const char* headless = getenv("SCANBLUR_HEADLESS");
  return headless && strcmp(headless, "1") == 0;
}

// Takes ownership of the backend and stores it before registering the system classes, so code run
// by the registration already sees it in the state.
void Install(std::unique_ptr<Backend> backend) {
  GetState().backend = std::move(backend);
  RegisterSystemClasses();
}

}  // namespace

void EnsureBackend() {
  State& s = GetState();
  // The first backend installed stays: later calls return here without trying the display again.
  if (s.backend) return;
  if (HeadlessAskedFor()) {
    Install(CreateHeadlessBackend());
    return;
  }
  std::string reason;
  std::unique_ptr<Backend> desktop = CreateDesktopBackend(&reason);
  if (!desktop) {
    fprintf(stderr, "scanblur: %s; running headless (no window is shown)\n", reason.c_str());
    // From here 'desktop' holds the headless backend, so a missing display is reported on stderr
    // but does not stop the program.
    desktop = CreateHeadlessBackend();
  }
  Install(std::move(desktop));
}

bool IsHeadless() {
  // Asking may itself create the backend; without this the Name() call could go through a null
  // pointer.
  EnsureBackend();
  return strcmp(GetState().backend->Name(), "headless") == 0;
}

// Returns the window's own buffer, not a copy. A call after a size change replaces the storage, so
// pointers to earlier pixels must not be kept.
std::vector<DWORD>& ClientPixels(Window& window, int* width, int* height) {
  RECT client = ClientRectOnScreen(window);
  int w = client.right - client.left, h = client.bottom - client.top;
  if (w != window.pixelsWidth || h != window.pixelsHeight) {
    // Resizing keeps the overlapping part, as a window's surface does.
    std::vector<DWORD> resized(static_cast<size_t>(w) * static_cast<size_t>(h), 0x00FFFFFF);
    // Going from 4x3 to 6x2 copies 2 rows of 4 pixels: pixel (1,1) moves from index 5 to 7, and
    // the two new columns stay 0x00FFFFFF.
    for (int y = 0; y < std::min(h, window.pixelsHeight); ++y)
      for (int x = 0; x < std::min(w, window.pixelsWidth); ++x)
        resized[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            window.clientPixels[static_cast<size_t>(y) * static_cast<size_t>(window.pixelsWidth) + static_cast<size_t>(x)];
    window.clientPixels.swap(resized);
    // The stored width is the row stride for the next copy, so it must change together with the
    // buffer.
    window.pixelsWidth = w;
    window.pixelsHeight = h;
  }
  *width = w;
  *height = h;
  return window.clientPixels;
}

}  // namespace wm

bool RequireDisplay(std::string* reason) {
  wm::State& s = wm::GetState();
  if (!s.backend) {
    if (wm::HeadlessAskedFor()) {
      wm::Install(wm::CreateHeadlessBackend());
    } else {
      std::unique_ptr<wm::Backend> desktop = wm::CreateDesktopBackend(reason);
      // Nothing is installed on failure, so a later EnsureBackend can still fall back to headless.
      if (!desktop) return false;
      wm::Install(std::move(desktop));
    }
  }
  // Headless passes only when asked for; if EnsureBackend fell back to it earlier, the call fails.
  if (!wm::IsHeadless() || wm::HeadlessAskedFor()) return true;
  *reason = "the program runs headless already";
  return false;
}

DisplayHost* DefaultDisplayHost() {
  wm::EnsureBackend();
  return wm::GetState().backend->Host();
}

}  // namespace scanblur

void InitCommonControls() { scanblur::wm::EnsureBackend(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // The size must match exactly; the requested control classes are not looked at.
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  scanblur::wm::EnsureBackend();
  return TRUE;
}
