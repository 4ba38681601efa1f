// A real HAL device for rendering tests: a window of its own on a test display, a back buffer
// the test reads back, and PNG output of what it read.
#pragma once

#include <string>
#include <vector>

#include "platform/direct3d9.h"
#include "support/test_display_host.h"

namespace scanblur_test {

struct Picture {
  UINT width = 0, height = 0;
  std::vector<DWORD> pixels;  // X8R8G8B8, rows top to bottom
  DWORD at(UINT x, UINT y) const { return pixels[y * width + x]; }
};

class RenderingDevice {
 public:
  explicit RenderingDevice(UINT width = 512, UINT height = 512, D3DDEVTYPE type = D3DDEVTYPE_HAL);
  ~RenderingDevice();
  RenderingDevice(const RenderingDevice&) = delete;
  RenderingDevice& operator=(const RenderingDevice&) = delete;

  IDirect3DDevice9* get() const { return device_; }
  HRESULT status() const { return status_; }
  // The present parameters the device was created with, for a Reset.
  D3DPRESENT_PARAMETERS parameters() const { return parameters_; }

  Picture ReadBackBuffer() const;

 private:
  scanblur::TestDisplayHost display_;
  D3DPRESENT_PARAMETERS parameters_;
  IDirect3D9* direct3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  HRESULT status_ = E_FAIL;
};

bool WritePng(const std::string& path, const Picture& picture);

}  // namespace scanblur_test
