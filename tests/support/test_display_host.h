// A display host for device tests: a virtual display with configurable modes and windows whose
// client size, focus and minimised state the test sets; it records every presented frame.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/direct3d9/display_host.h"

namespace scanblur {

class TestDisplayHost : public DisplayHost {
 public:
  struct Frame {
    HWND window;
    UINT width;
    UINT height;
    std::vector<DWORD> pixels;  // X8R8G8B8, rows packed
  };
  struct Window {
    UINT width = 640;
    UINT height = 480;
    bool focused = true;
    bool minimized = false;
    bool fullscreen = false;
  };

  TestDisplayHost();
  // Installs itself as the host for the duration of its life.
  ~TestDisplayHost() override;

  HWND AddWindow(UINT clientWidth, UINT clientHeight);
  Window& WindowState(HWND window) { return windows_[window]; }

  // DisplayHost
  const char* AdapterDescription() override { return description.c_str(); }
  D3DDISPLAYMODE CurrentMode() override { return currentMode; }
  std::vector<D3DDISPLAYMODE> Modes() override { return modes; }
  bool IsWindow(HWND window) override { return windows_.count(window) != 0; }
  bool GetClientSize(HWND window, UINT* width, UINT* height) override;
  bool IsMinimized(HWND window) override { return IsWindow(window) && windows_[window].minimized; }
  bool HasFocus(HWND window) override { return IsWindow(window) && windows_[window].focused; }
  void SetFullscreen(HWND window, bool fullscreen) override;
  void PresentFrame(HWND window, const DWORD* pixels, UINT width, UINT height, UINT pitchBytes) override;

  std::string description = "Test display";
  D3DDISPLAYMODE currentMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;
  std::vector<Frame> frames;
  std::vector<std::pair<HWND, bool>> fullscreenCalls;

 private:
  std::map<HWND, Window> windows_;
  DisplayHost* previous_;
  uintptr_t nextWindow_ = 0x1000;
};

}  // namespace scanblur
