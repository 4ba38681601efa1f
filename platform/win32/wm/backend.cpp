// Choosing the backend (headless when SCANBLUR_HEADLESS is 1 or no display opens, desktop
// otherwise), the display host the device uses, the client-area pixels GDI draws into, and the
// common controls.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/direct3d9/display_host.h"
#include "platform/win32/commctrl.h"
#include "platform/win32/wm/backends.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {

void EnsureBackend() {
  State& s = GetState();
  if (s.backend) return;
  const char* headless = getenv("SCANBLUR_HEADLESS");
  if (headless && strcmp(headless, "1") == 0) {
    s.backend = CreateHeadlessBackend();
  } else {
    std::string reason;
    s.backend = CreateDesktopBackend(&reason);
    if (!s.backend) {
      fprintf(stderr, "scanblur: %s; running headless (no window is shown)\n", reason.c_str());
      s.backend = CreateHeadlessBackend();
    }
  }
  RegisterSystemClasses();
}

bool IsHeadless() {
  EnsureBackend();
  return strcmp(GetState().backend->Name(), "headless") == 0;
}

std::vector<DWORD>& ClientPixels(Window& window, int* width, int* height) {
  RECT client = ClientRectOnScreen(window);
  int w = client.right - client.left, h = client.bottom - client.top;
  if (w != window.pixelsWidth || h != window.pixelsHeight) {
    // Resizing keeps the overlapping part, as a window's surface does.
    std::vector<DWORD> resized(static_cast<size_t>(w) * static_cast<size_t>(h), 0x00FFFFFF);
    for (int y = 0; y < std::min(h, window.pixelsHeight); ++y)
      for (int x = 0; x < std::min(w, window.pixelsWidth); ++x)
        resized[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            window.clientPixels[static_cast<size_t>(y) * static_cast<size_t>(window.pixelsWidth) + static_cast<size_t>(x)];
    window.clientPixels.swap(resized);
    window.pixelsWidth = w;
    window.pixelsHeight = h;
  }
  *width = w;
  *height = h;
  return window.clientPixels;
}

}  // namespace wm

DisplayHost* DefaultDisplayHost() {
  wm::EnsureBackend();
  return wm::GetState().backend->Host();
}

}  // namespace scanblur

void InitCommonControls() { scanblur::wm::EnsureBackend(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  scanblur::wm::EnsureBackend();
  return TRUE;
}
