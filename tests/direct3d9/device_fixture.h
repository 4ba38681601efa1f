// A Direct3D object and a windowed device over the test display host.
#pragma once

#include <gtest/gtest.h>

#include "platform/direct3d9.h"
#include "support/test_display_host.h"

namespace scanblur {

// The default size matches the window that SetUp adds.
inline D3DPRESENT_PARAMETERS WindowedParameters(HWND window, UINT width = 64, UINT height = 48) {
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.hDeviceWindow = window;
  p.Windowed = TRUE;
  p.EnableAutoDepthStencil = TRUE;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

// Keeps the windowed depth buffer, swap effect and interval.
inline D3DPRESENT_PARAMETERS FullscreenParameters(HWND window, UINT width = 640, UINT height = 480,
                                                  D3DFORMAT format = D3DFMT_X8R8G8B8) {
  D3DPRESENT_PARAMETERS p = WindowedParameters(window, width, height);
  p.BackBufferFormat = format;
  p.Windowed = FALSE;
  return p;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = host.AddWindow(64, 48);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DPRESENT_PARAMETERS p = WindowedParameters(window);
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, DeviceType(), window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device));
  }
  // Release returns the references left, so a reference that a test forgot shows up here. The null
  // checks cover a set-up or Recreate that failed.
  void TearDown() override {
    if (device) {
      EXPECT_EQ(0u, device->Release()) << "the device outlived its last reference";
    }
    if (d3d) {
      EXPECT_EQ(0u, d3d->Release());
    }
  }
  // SetUp asks this for the type, so a derived fixture can choose another. Recreate uses its own
  // argument instead.
  virtual D3DDEVTYPE DeviceType() const { return D3DDEVTYPE_HAL; }

  // A fresh device in place of the fixture's one.
  HRESULT Recreate(D3DPRESENT_PARAMETERS p, D3DDEVTYPE type = D3DDEVTYPE_HAL) {
    if (device) device->Release();
    // Cleared so that a failed CreateDevice cannot leave TearDown releasing the old device a
    // second time.
    device = nullptr;
    return d3d->CreateDevice(0, type, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
  }

  TestDisplayHost host;
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

// Render states are passed as DWORDs, so float ones travel as raw bits: 1.0f becomes 0x3F800000.
// Copying the bytes avoids reading a float through a DWORD pointer.
inline DWORD FloatBits(float value) {
  DWORD bits;
  static_assert(sizeof bits == sizeof value, "");
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace scanblur
