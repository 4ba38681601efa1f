/*
 * Opens a Direct3D 9 device on a window of the test display, copies its back buffer into plain
 * memory and writes such copies as PNG. Creation can fail without an exception, so callers check
 * status() or get() first. The display host is a member, so it exists before the device is created
 * and outlives its release.
 */
#include "support/rendering_device.h"

#include <cstring>

// Static, so it cannot clash with another copy in the program.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace scanblur_test {

RenderingDevice::RenderingDevice(UINT width, UINT height, D3DDEVTYPE type) {
  HWND window = display_.AddWindow(width, height);
  std::memset(&parameters_, 0, sizeof parameters_);
  parameters_.BackBufferWidth = width;
  parameters_.BackBufferHeight = height;
  parameters_.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters_.BackBufferCount = 1;
  parameters_.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters_.hDeviceWindow = window;
  parameters_.Windowed = TRUE;
  parameters_.EnableAutoDepthStencil = TRUE;
  parameters_.AutoDepthStencilFormat = D3DFMT_D16;
  parameters_.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  direct3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  // status_ keeps its initial E_FAIL on this path, and both interface pointers stay null.
  if (!direct3d_) return;
  // CreateDevice may write to the structure it is given, so it gets a copy and parameters_ keeps
  // the values as requested.
  D3DPRESENT_PARAMETERS p = parameters_;
  status_ =
      direct3d_->CreateDevice(D3DADAPTER_DEFAULT, type, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device_);
}

RenderingDevice::~RenderingDevice() {
  if (device_) device_->Release();
  if (direct3d_) direct3d_->Release();
}

Picture RenderingDevice::ReadBackBuffer() const {
  Picture picture;
  IDirect3DSurface9* backBuffer = nullptr;
  // Failure is reported as an empty picture with zero width and height.
  if (!device_ || FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) return picture;
  D3DSURFACE_DESC desc;
  backBuffer->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  D3DLOCKED_RECT locked;
  // GetRenderTargetData needs a system memory surface of the same size and format. The chain stops
  // at the first failure, so locked is read only after a successful lock.
  if (SUCCEEDED(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                     nullptr)) &&
      SUCCEEDED(device_->GetRenderTargetData(backBuffer, copy)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    picture.width = desc.Width;
    picture.height = desc.Height;
    picture.pixels.resize(size_t(desc.Width) * desc.Height);
    // Rows are copied singly because the surface pitch may exceed width * 4 bytes, while the
    // picture has no padding.
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&picture.pixels[size_t(y) * desc.Width], static_cast<BYTE*>(locked.pBits) + y * locked.Pitch,
                  desc.Width * 4);
    copy->UnlockRect();
  }
  // The copy can exist even when a later step failed, so it is released outside the branch.
  if (copy) copy->Release();
  backBuffer->Release();
  return picture;
}

bool WritePng(const std::string& path, const Picture& picture) {
  std::vector<unsigned char> rgb(picture.pixels.size() * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    DWORD p = picture.pixels[i];
    // PNG wants bytes in red, green, blue order, and the unused top byte is dropped: 0x00FF8040
    // becomes 255, 128, 64.
    rgb[i * 3] = (p >> 16) & 0xFF;
    rgb[i * 3 + 1] = (p >> 8) & 0xFF;
    rgb[i * 3 + 2] = p & 0xFF;
  }
  return stbi_write_png(path.c_str(), int(picture.width), int(picture.height), 3, rgb.data(), int(picture.width) * 3) !=
         0;
}

}  // namespace scanblur_test
