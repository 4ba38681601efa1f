// libFuzzer target over the texture loader: the input as an image file, loaded on a reference
// device by D3DXCreateTextureFromFileA, read back by D3DXGetImageInfoFromFileA, and loaded again
// resized with a colour key into system memory.
// Seeds: tests/fuzz/texture_seeds/.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/d3dx9.h"
#include "platform/direct3d9.h"
#include "platform/win32.h"

namespace {

IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = [] {
    setenv("SCANBLUR_HEADLESS", "1", 1);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "texture fuzz";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "texture fuzz", "texture fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                  nullptr, nullptr, nullptr);
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = 16;
    parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    IDirect3DDevice9* created = nullptr;
    if (!direct3D || FAILED(direct3D->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                                   &parameters, &created)))
      std::abort();
    return created;
  }();
  return device;
}

// The loader reads files: the input goes into an in-memory file, opened by its /proc path.
const char* InputPath(const uint8_t* data, size_t size) {
  static int fd = memfd_create("texture-fuzz", 0);
  static char path[64];
  if (fd < 0) std::abort();
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IDirect3DDevice9* device = Device();
  const char* path = InputPath(data, size);
  IDirect3DTexture9* texture = nullptr;
  if (SUCCEEDED(D3DXCreateTextureFromFileA(device, path, &texture))) texture->Release();
  D3DXIMAGE_INFO info;
  D3DXGetImageInfoFromFileA(path, &info);
  texture = nullptr;
  if (SUCCEEDED(D3DXCreateTextureFromFileExA(device, path, 17, 9, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                             D3DX_FILTER_POINT, D3DX_FILTER_BOX, 0xFF000000, &info, nullptr,
                                             &texture)))
    texture->Release();
  return 0;
}
