// Present: the back buffer converted to X8R8G8B8, the device cursor drawn over it, handed to the
// display host, paced to the refresh rate unless the interval is IMMEDIATE. A paced HAL device
// draws with one thread while its frames leave most of the refresh period idle.
#include <cstring>
#include <thread>

#include "platform/direct3d9/device.h"
#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace d3d9 {

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA*) {
  if ((sourceRect || destRect) && present_.SwapEffect != D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  CompleteDeferredDraws();
  if (WindowIsAway()) {
    lost_ = true;
    return D3DERR_DEVICELOST;
  }
  if (lost_ || backBuffers_.empty()) return D3DERR_DEVICELOST;
  HWND window = destWindowOverride ? destWindowOverride : present_.hDeviceWindow;
  if (!host_->IsWindow(window)) return D3DERR_INVALIDCALL;

  Surface* back = backBuffers_[0];
  const D3DSURFACE_DESC& desc = back->Desc();
  RECT area = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  if (sourceRect) {
    if (!IsValidRect(*sourceRect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
    area = *sourceRect;
  }

  frameWidth_ = desc.Width;
  frameHeight_ = desc.Height;
  frame_.resize(static_cast<size_t>(frameWidth_) * frameHeight_);
  // Held in a local: stores to the frame's DWORDs could otherwise alias the description's UINTs
  // and keep the row loops from being vectorised.
  const UINT width = desc.Width;
  for (UINT y = 0; y < desc.Height; ++y) {
    DWORD* row = &frame_[static_cast<size_t>(y) * width];
    const BYTE* source = back->Bits() + static_cast<size_t>(y) * back->Pitch();
    if (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) {
      // Copied and made opaque in one pass over the row.
      for (UINT x = 0; x < width; ++x) {
        DWORD texel;
        std::memcpy(&texel, source + static_cast<size_t>(x) * 4, 4);
        row[x] = texel | 0xFF000000u;
      }
    } else {
      pipeline::ConvertRow(desc.Format, source, D3DFMT_X8R8G8B8, row, width);
      for (UINT x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
  }
  // The device cursor shows in fullscreen, where the window's own cursor is hidden; its position
  // is in client coordinates of the window, where the host fits the back buffer (FitPicture).
  // A windowed device leaves the cursor to the window system (positions there are on the screen).
  if (!present_.Windowed) {
    UINT clientWidth = 0, clientHeight = 0;
    if (!host_->GetClientSize(present_.hDeviceWindow, &clientWidth, &clientHeight) || !clientWidth || !clientHeight) {
      clientWidth = frameWidth_;
      clientHeight = frameHeight_;
    }
    cursor_.Composite(frame_.data(), frameWidth_, frameHeight_, frameWidth_,
                      FitPicture(frameWidth_, frameHeight_, clientWidth, clientHeight));
  }

  const bool paced = present_.PresentationInterval != static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE);
  UINT refresh = present_.Windowed ? host_->CurrentMode().RefreshRate : fullscreenMode_.RefreshRate;
  if (refresh == 0) refresh = 60;
  const auto period = std::chrono::nanoseconds(1000000000LL / refresh);
  const auto now = std::chrono::steady_clock::now();
  UseThreadsForPace(paced, now, period);
  if (paced) {
    auto shown = refreshes_.Take(now, period);
    if (shown > now) std::this_thread::sleep_until(shown);
  }
  const DWORD* first = &frame_[static_cast<size_t>(area.top) * frameWidth_ + area.left];
  host_->PresentFrame(window, first, area.right - area.left, area.bottom - area.top, frameWidth_ * 4);
  lastPresentEnd_ = std::chrono::steady_clock::now();
  presentEnded_ = true;
  return D3D_OK;
}

// A frame that waits for the refresh gains nothing from threads that only shorten the wait.
void Device::UseThreadsForPace(bool paced, std::chrono::steady_clock::time_point now, std::chrono::nanoseconds period) {
  if (!pool_) return;
  if (!paced) {
    pool_->UseThreads(pool_->StartedThreads());
  } else if (presentEnded_) {
    const double busyPart = std::chrono::duration<double>(now - lastPresentEnd_) / period;
    pool_->UseThreads(pipeline::ThreadsForPacedFrame(pool_->ThreadCount(), pool_->StartedThreads(), busyPart));
  }
}

HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) {
  Surface* dest = AsSurface(destSurface, this);
  if (swapChain != 0 || !dest || dest->Desc().Format != D3DFMT_A8R8G8B8 || dest->Desc().Pool != D3DPOOL_SYSTEMMEM ||
      dest->IsLocked())
    return D3DERR_INVALIDCALL;
  UINT width = frame_.empty() ? present_.BackBufferWidth : frameWidth_;
  UINT height = frame_.empty() ? present_.BackBufferHeight : frameHeight_;
  if (dest->Desc().Width != width || dest->Desc().Height != height) return D3DERR_INVALIDCALL;
  CompleteDeferredDraws();
  for (UINT y = 0; y < height; ++y) {
    BYTE* row = dest->Bits() + static_cast<size_t>(y) * dest->Pitch();
    if (frame_.empty())
      std::memset(row, 0, width * 4);
    else
      std::memcpy(row, &frame_[static_cast<size_t>(y) * width], width * 4);
  }
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace scanblur
