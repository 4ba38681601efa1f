/*
 * Fills in and checks a present request, rejecting a bad one with D3DERR_INVALIDCALL.
 * CompletePresentParameters writes defaults into the caller's structure as it goes, then splits: a
 * windowed request is measured against the desktop mode, a fullscreen one is looked up in the
 * host's mode list by FindFullscreenMode. A rejected call can therefore leave the structure partly
 * filled in.
 */
#include "platform/direct3d9/present_parameters.h"

#include "platform/direct3d9/caps.h"
#include "platform/direct3d9/format_support.h"

namespace scanblur {
namespace d3d9 {

bool FindFullscreenMode(DisplayHost* host, UINT width, UINT height, D3DFORMAT displayFormat, UINT refreshRate,
                        D3DDISPLAYMODE* mode) {
  bool found = false;
  for (const D3DDISPLAYMODE& candidate : host->Modes()) {
    if (candidate.Width != width || candidate.Height != height || candidate.Format != displayFormat) continue;
    if (refreshRate != 0 && candidate.RefreshRate != refreshRate) continue;
    // The rate in mode is read only after a first match has written it, so the caller may pass it
    // uninitialised. With a request of 0, candidates at 60, 75 and 60 Hz leave 75.
    if (!found || candidate.RefreshRate > mode->RefreshRate) *mode = candidate;
    found = true;
  }
  return found;
}

HRESULT CompletePresentParameters(DisplayHost* host, HWND focusWindow, D3DPRESENT_PARAMETERS& p, D3DDISPLAYMODE* mode) {
  if (!p.hDeviceWindow) p.hDeviceWindow = focusWindow;
  if (!p.hDeviceWindow || !host->IsWindow(p.hDeviceWindow)) return D3DERR_INVALIDCALL;
  if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  // A count of 0 has already become 1 here, so COPY accepts 0 or 1 and rejects 2.
  if (p.BackBufferCount > 3 || (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount != 1))
    return D3DERR_INVALIDCALL;
  if (p.MultiSampleType != D3DMULTISAMPLE_NONE || p.MultiSampleQuality != 0) return D3DERR_INVALIDCALL;
  if (p.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT && p.PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
      p.PresentationInterval != static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE))
    return D3DERR_INVALIDCALL;
  const DWORD knownFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL |
                           D3DPRESENTFLAG_DEVICECLIP | D3DPRESENTFLAG_VIDEO;
  if (p.Flags & ~knownFlags) return D3DERR_INVALIDCALL;
  if (p.EnableAutoDepthStencil && !IsDepthStencilFormat(p.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;

  D3DDISPLAYMODE desktop = host->CurrentMode();
  if (p.Windowed) {
    if (p.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
      UINT width = 0, height = 0;
      host->GetClientSize(p.hDeviceWindow, &width, &height);
      // Only the missing dimension is taken from the window: 640x0 in an 800x600 client area gives
      // 640x600. An empty client area gives 1, so the size is never zero.
      if (p.BackBufferWidth == 0) p.BackBufferWidth = width ? width : 1;
      if (p.BackBufferHeight == 0) p.BackBufferHeight = height ? height : 1;
    }
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = desktop.Format;
    // A window shares the desktop's mode, so the back buffer must map to that format.
    if (DisplayFormatOf(p.BackBufferFormat) != desktop.Format || p.BackBufferFormat == D3DFMT_A2R10G10B10)
      return D3DERR_INVALIDCALL;
    if (mode) *mode = desktop;
  } else {
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    D3DFORMAT display = DisplayFormatOf(p.BackBufferFormat);
    D3DDISPLAYMODE found;
    if (display == D3DFMT_UNKNOWN ||
        !FindFullscreenMode(host, p.BackBufferWidth, p.BackBufferHeight, display, p.FullScreen_RefreshRateInHz, &found))
      return D3DERR_INVALIDCALL;
    // A request of 0 is replaced by the rate of the mode chosen.
    p.FullScreen_RefreshRateInHz = found.RefreshRate;
    if (mode) *mode = found;
  }
  // Tested last so that a size derived from the window is bounded too; mode may already be written
  // when this fails.
  if (p.BackBufferWidth > kMaxTextureSize || p.BackBufferHeight > kMaxTextureSize) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace scanblur
