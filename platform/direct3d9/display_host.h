// What the device needs from the windowing layer: the display and its modes, the state of a
// device window, and a place to show presented frames. The windowing layer implements it for its
// desktop and headless backends; device tests install a host of their own.
#pragma once

#include <vector>

#include "platform/direct3d9/types.h"

namespace scanblur {

class DisplayHost {
 public:
  virtual ~DisplayHost() = default;

  // The one adapter: the display.
  virtual const char* AdapterDescription() = 0;
  virtual D3DDISPLAYMODE CurrentMode() = 0;            // the desktop mode (X8R8G8B8 on a 24-bit screen)
  virtual std::vector<D3DDISPLAYMODE> Modes() = 0;     // every mode of the display, in any order

  // Device windows.
  virtual bool IsWindow(HWND window) = 0;
  virtual bool GetClientSize(HWND window, UINT* width, UINT* height) = 0;
  virtual bool IsMinimized(HWND window) = 0;
  virtual bool HasFocus(HWND window) = 0;
  // Fullscreen is a borderless window covering the screen; windowed restores the window.
  virtual void SetFullscreen(HWND window, bool fullscreen) = 0;
  // Shows a picture of X8R8G8B8 pixels in the window's client area: scaled to fill it in a
  // window; in a fullscreen window scaled to fit with its aspect kept (FitPicture), the rest black.
  virtual void PresentFrame(HWND window, const DWORD* pixels, UINT width, UINT height, UINT pitchBytes) = 0;
};

// Where a fullscreen window shows a picture of width x height: the largest rectangle of the
// picture's shape inside the area, centred, so that nothing is cut off or stretched.
RECT FitPicture(UINT width, UINT height, UINT areaWidth, UINT areaHeight);

// The host in use. Until a host is installed, the windowing layer's own (desktop or headless,
// chosen at start-up) is installed on first use.
DisplayHost* GetDisplayHost();
void SetDisplayHost(DisplayHost* host);
// Implemented by the windowing layer: starts its backend and returns its host.
DisplayHost* DefaultDisplayHost();

}  // namespace scanblur
