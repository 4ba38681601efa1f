/*
 * Stands in for the display under a device: windows are map entries behind invented handles, and
 * presented frames are copied into a list. The constructor registers the object as the display
 * host, so it must stay alive while a device uses it.
 */
#include "support/test_display_host.h"

namespace scanblur {

TestDisplayHost::TestDisplayHost() : previous_(nullptr) {
  modes = {{640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8},
           {1024, 768, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5},   {800, 600, 60, D3DFMT_R5G6B5}};
  SetDisplayHost(this);
}

TestDisplayHost::~TestDisplayHost() { SetDisplayHost(previous_); }

HWND TestDisplayHost::AddWindow(UINT clientWidth, UINT clientHeight) {
  // Handles are just unique numbers, 0x1000, then 0x1010 and so on, and must not be dereferenced.
  HWND window = reinterpret_cast<HWND>(nextWindow_);
  nextWindow_ += 0x10;
  Window& state = windows_[window];
  state.width = clientWidth;
  state.height = clientHeight;
  return window;
}

bool TestDisplayHost::GetClientSize(HWND window, UINT* width, UINT* height) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return false;
  *width = found->second.width;
  *height = found->second.height;
  return true;
}

void TestDisplayHost::SetFullscreen(HWND window, bool fullscreen) {
  // Logged even for an unknown window, which otherwise changes no state.
  fullscreenCalls.emplace_back(window, fullscreen);
  auto found = windows_.find(window);
  if (found != windows_.end()) found->second.fullscreen = fullscreen;
}

void TestDisplayHost::PresentFrame(HWND window, const DWORD* pixels, UINT width, UINT height, UINT pitchBytes) {
  Frame frame{window, width, height, {}};
  frame.pixels.reserve(static_cast<size_t>(width) * height);
  for (UINT y = 0; y < height; ++y) {
    // The pitch is in bytes, so the offset is taken on a BYTE pointer. With width 3 and pitch 16,
    // 12 bytes of each row are kept and 4 skipped.
    const DWORD* row = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(pixels) + y * pitchBytes);
    frame.pixels.insert(frame.pixels.end(), row, row + width);
  }
  frames.push_back(std::move(frame));
}

}  // namespace scanblur
